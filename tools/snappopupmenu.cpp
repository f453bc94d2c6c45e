/*
 * Builds a two-button popup whose choices leave by different routes: the snapshot through the
 * shared notification centre, the QR-code upload through the menu's own signal. Either one closes
 * the menu.
 */
#include "tools/snappopupmenu.h"

#include "model/notificationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

SnappopupMenu::SnappopupMenu(QWidget *parent)
    : BasePopupView(parent)
{}

void SnappopupMenu::initContentLayout(QFrame *frame)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const UiResourceManager *strings = UiResourceManager::instance();
    m_snapshotButton = new QPushButton(strings->getString(QStringLiteral("normalsnapshot")), frame);
    m_snapshotButton->setObjectName(QStringLiteral("snapmenu_snapshot"));
    m_qrCodeButton = new QPushButton(strings->getString(QStringLiteral("qrcodeupload")), frame);
    m_qrCodeButton->setObjectName(QStringLiteral("snapmenu_qrcode"));
    layout->addWidget(m_snapshotButton);
    layout->addWidget(m_qrCodeButton);
    connect(m_snapshotButton, &QPushButton::clicked, this, [this] {
        // Closed before the request goes out, so the menu is already hidden when a directly
        // connected receiver takes the snapshot.
        close();
        emit NotificationCenter::instance()->signal_takeSnapshot();
    });
    connect(m_qrCodeButton, &QPushButton::clicked, this, [this] {
        emit signal_qrCodeUpload();
        close();
    });
}
