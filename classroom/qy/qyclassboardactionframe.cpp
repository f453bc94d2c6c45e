#include "classroom/qy/qyclassboardactionframe.h"

#include "widgets/uiresourcemanager.h"

#include <QToolButton>

QyClassBoardActionFrame::QyClassBoardActionFrame(QWidget *parent)
    : ClassBoardActionFrame(parent)
{
}

void QyClassBoardActionFrame::setup()
{
    if (m_setupDone) {
        return;
    }
    m_setupDone = true;
    m_networkButton = createIconButton(QStringLiteral("networkButton"), QStringLiteral("networkStatus"),
                                       QStringLiteral("icon_qy_network"), QStringLiteral("icon_qy_network_hover"),
                                       this);
}

void QyClassBoardActionFrame::restoreVolume() {}

void QyClassBoardActionFrame::classStatusUpdated(const ClassEntry *entry)
{
    ClassBoardActionFrame::classStatusUpdated(entry);
}

void QyClassBoardActionFrame::updatePlaybackChannelButton(bool visible)
{
    if (m_playbackButton) {
        m_playbackButton->setVisible(visible);
    }
}

QWidget *QyClassBoardActionFrame::networkStatusWidget()
{
    return m_networkButton.data();
}

void QyClassBoardActionFrame::onPlaybackChannel(bool shown)
{
    updatePlaybackChannelButton(shown);
}

QToolButton *QyClassBoardActionFrame::networkButton() const
{
    return m_networkButton.data();
}

QToolButton *QyClassBoardActionFrame::createIconButton(const QString &objectName, const QString &tooltipKey,
                                                       const QString &imageName, const QString &hoverImageName,
                                                       QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(UiResourceManager::instance()->getString(tooltipKey));
    button->setFixedSize(18, 18);
    button->setStyleSheet(QStringLiteral("QToolButton#%1 { background: transparent; border: none; "
                                         "image: url(:/icon/images/%2.png); }"
                                         "QToolButton#%1:hover { image: url(:/icon/images/%3.png); }")
                              .arg(objectName, imageName, hoverImageName));
    return button;
}
