/*
 * Adds a board button to the base control bar and picks its images from the holder's stream
 * authorisation state.
 */
#include "classroom/qypreviewcontrolbar.h"

#include "preview/videoholder.h"
#include "widgets/uihelpers.h"

#include <QLayout>
#include <QPushButton>
#include <QVariant>

QyPreviewControlBar::QyPreviewControlBar(QWidget *parent, PreviewVideoHolder *holder)
    : PreviewControlBar(parent, holder)
{}

void QyPreviewControlBar::setupUi()
{
    // Runs first, because the new button is added to the layout of m_buttonsFrame, which is not
    // created here.
    PreviewControlBar::setupUi();
    m_boardButton = createButton(QStringLiteral("boardButton"), QSize(26, 26),
                                 QStringLiteral(":/icon/images/icon_qy_enter_board.png"),
                                 QStringLiteral(":/icon/images/icon_qy_enter_board_hover.png"), QString());
    if (m_buttonsFrame && m_buttonsFrame->layout()) {
        m_buttonsFrame->layout()->addWidget(m_boardButton);
    }
    updateBoardButton();
}

void QyPreviewControlBar::updateBoardButton()
{
    // Null until setupUi() has run, so an early call does nothing.
    if (!m_boardButton) {
        return;
    }
    // Any non-zero state counts as on the board; without a holder the enter images are shown.
    const bool onBoard = m_holder && m_holder->streamAuthorizeState() != 0;
    const QString name = onBoard ? QStringLiteral("icon_qy_leave_board") : QStringLiteral("icon_qy_enter_board");
    m_boardButton->setStyleSheet(
        imageButtonStyle(QStringLiteral(":/icon/images/") + name + QStringLiteral(".png"),
                         QStringLiteral(":/icon/images/") + name + QStringLiteral("_hover.png")));
    m_boardButton->setProperty("onBoard", onBoard);
}
