/*
 * Builds the side frame once, with the chat, if there is one, above a new control panel, and makes
 * one of them visible according to the class mode. The mode is read only during setup(), so a
 * later change of mode does not swap them.
 */
#include "classroom/cobalt/cobaltexploreframe.h"

#include "model/clientcontext.h"
#include "classroom/cobalt/cobaltcontrolpanel.h"
#include "widgets/uiresourcemanager.h"

#include <QVBoxLayout>
#include <QtDebug>

CobaltExploreFrame::CobaltExploreFrame(QWidget *parent)
    : ExploreFrame(parent)
{}

CobaltExploreFrame::~CobaltExploreFrame() = default;

CobaltControlPanel *CobaltExploreFrame::controlPanel() const
{
    return m_controlPanel;
}

void CobaltExploreFrame::setup()
{
    qInfo() << "ExploreFrame::setup";
    if (isSetup()) {
        return;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(UiResourceManager::instance()->getDimen(QStringLiteral("exploreFrameWidth"), 240));
    // The type selector also matches classes derived from ExploreFrame, so the border reaches this
    // frame.
    setStyleSheet(QStringLiteral("ExploreFrame{border-left:5px solid white; border-right:5px solid white; "
                                 "border-top:5px solid white; border-bottom:5px solid white;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *chat = createImFrame();
    // A new panel is asked for because adding a shared one to this layout would take it out of the
    // frame that holds it.
    m_controlPanel = CobaltControlPanel::instance(true);
    if (chat) {
        layout->addWidget(chat);
    }
    layout->addWidget(m_controlPanel);
    const ClientContext *context = ClientContext::instance();
    // Without a client context the frame falls back to the chat.
    const bool oneToOne = context && context->classMode() == 1;
    if (chat) {
        chat->setVisible(!oneToOne);
    }
    m_controlPanel->setVisible(oneToOne);
    markSetup();
}
