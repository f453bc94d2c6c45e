/*
 * Fills the popup's frame with two text buttons and turns a click on either into one signal on the
 * notification hub; the snapshot or upload itself is left to whoever listens there. Both click
 * handlers run in the same order: disable the buttons, emit, close.
 */
#include "im/snappopupmenu.h"

#include "model/notificationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

SnappopupMenu::SnappopupMenu(QWidget *parent)
    : BasePopupView(parent)
{
}

QPushButton *SnappopupMenu::makeButton(const QString &textKey, QWidget *parent)
{
    auto *button = new QPushButton(UiResourceManager::instance()->getString(textKey), parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(35);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; background-color: transparent;font-size: 14px;color:#5e5e5e;} "
        "QPushButton:hover {border: none; background-color: transparent;font-size: 14px;color:#5fa2ee;} "));
    return button;
}

void SnappopupMenu::initContentLayout(QFrame *frame)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_snapshotButton = makeButton(QStringLiteral("chatviewsnap"), frame);
    m_qrCodeButton = makeButton(QStringLiteral("qrcodeupload"), frame);
    // The equal stretches above and below keep the buttons centred in a frame taller than the 77
    // pixels of content (2 + 35 + 35 + 5).
    layout->addStretch(1);
    layout->addSpacing(2);
    layout->addWidget(m_snapshotButton);
    layout->addWidget(m_qrCodeButton);
    layout->addSpacing(5);
    layout->addStretch(1);
    connect(m_snapshotButton, &QPushButton::clicked, this, &SnappopupMenu::slot_onNormalSnapBtnClicked);
    connect(m_qrCodeButton, &QPushButton::clicked, this, &SnappopupMenu::slot_onScanUploadBtnClicked);
}

void SnappopupMenu::disableButtons()
{
    // Needs the buttons made by initContentLayout(). It runs before the emit because directly
    // connected listeners run inside the emit, and one that spins an event loop could otherwise
    // let a second click through.
    m_snapshotButton->setEnabled(false);
    m_qrCodeButton->setEnabled(false);
}

void SnappopupMenu::slot_onNormalSnapBtnClicked()
{
    disableButtons();
    emit NotificationCenter::instance()->signal_takeSnapshot();
    close();
}

void SnappopupMenu::slot_onScanUploadBtnClicked()
{
    disableButtons();
    emit NotificationCenter::instance()->signal_scanuploadshot(QStringLiteral("im"));
    close();
}
