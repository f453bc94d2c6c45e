/*
 * Builds the side column of the classroom page and keeps its width. setup makes the chat through
 * createImFrame, lays it out when it is a direct child, and ties the virtual class hooks to the
 * NotificationCenter, so the hub reaches a subclass's override. createImFrame also hands the chat
 * view to the ClientContext, and classBoardReady later loads the page into that view. The chat
 * objects are held by guarded pointers, since the small-class dialog belongs to another parent and
 * may be deleted before this frame.
 */
#include "classroom/exploreframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "im/channelpagefiles.h"
#include "im/chatwebview.h"
#include "im/imframe.h"
#include "im/smallclasschatview.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

int dimen(const char *key, int fallback)
{
    return UiResourceManager::instance()->getDimen(QLatin1String(key), fallback);
}

} // namespace

ExploreFrame::ExploreFrame(QWidget *parent)
    : QFrame(parent)
{}

// The dialog has this frame's parent as its own, so Qt does not delete it along with this frame
// and it has to be closed here. The guarded pointer is null if the dialog was not made or is
// already gone.
ExploreFrame::~ExploreFrame()
{
    if (m_smallClassChatView) {
        m_smallClassChatView->close();
    }
}

void ExploreFrame::setup()
{
    qInfo() << "ExploreFrame::setup";
    if (m_isSetup) {
        return;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(dimen("exploreFrameWidth", 240));
    auto *layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *chat = createImFrame();
    // In class modes 2 and 4 the chat frame sits inside the dialog, and adding it to this layout
    // would pull it out of there, so only a direct child goes in.
    if (chat && chat->parentWidget() == this) {
        layout->addWidget(chat);
    }
    setLayout(layout);
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &ExploreFrame::classStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &ExploreFrame::classEnd);
    connect(hub, &NotificationCenter::signal_classStarted, this, &ExploreFrame::classStarted);
    m_isSetup = true;
}

QWidget *ExploreFrame::createImFrame()
{
    qInfo() << "ExploreFrame::createImFrame";
    ImFrame *chat = nullptr;
    const int mode = currentContextClassMode(0);
    if (mode == 2 || mode == 4) {
        m_smallClassChatView = new SmallClassChatView(parentWidget());
        connect(m_smallClassChatView, &SmallClassChatView::signal_hide, this, &ExploreFrame::onResetUnReadMsg);
        chat = m_smallClassChatView->chatFrame();
    } else {
        chat = new ImFrame(this);
        chat->setup();
    }
    m_imFrame = chat;
    m_chatWebView = chat ? chat->chatWebView() : nullptr;
    // With no chat frame the context is passed a null view.
    if (ClientContext *context = ClientContext::instance()) {
        context->setChatWebView(m_chatWebView);
    }
    return chat;
}

QWidget *ExploreFrame::imFrame() const
{
    return m_imFrame.data();
}

ChatWebView *ExploreFrame::chatWebView() const
{
    return m_chatWebView.data();
}

SmallClassChatView *ExploreFrame::smallClassChatView() const
{
    return m_smallClassChatView.data();
}

void ExploreFrame::reset()
{
    qInfo() << "ExploreFrame::reset";
    if (auto *chat = qobject_cast<ImFrame *>(m_imFrame.data())) {
        chat->reset();
    }
    if (m_smallClassChatView) {
        m_smallClassChatView->hidePopView();
    }
}

void ExploreFrame::setActorsPreviewFrame(QWidget *frame)
{
    if (!frame) {
        return;
    }
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Before setup there is no layout: the frame is then not placed, though its width signal is
    // still connected below.
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) {
        box->insertWidget(0, frame, 0);
    }
    // Any frame with a width signal reports it; the actors frames do.
    if (frame->metaObject()->indexOfSignal("signal_widthChanged(int)") >= 0) {
        // The parameter is a plain QWidget, so the signal is looked up by name at run time and
        // connected in the string form; the check before it spares frames without the signal a
        // failed connect.
        connect(frame, SIGNAL(signal_widthChanged(int)), this, SLOT(actorsPreviewFrameWidthChanged(int)));
    }
}

void ExploreFrame::actorsPreviewFrameWidthChanged(int width)
{
    qInfo() << "ExploreFrame::actorsPreviewFrameWidthChanged:" << width;
    setFixedWidth(width);
    emit signal_widthChanged();
}

void ExploreFrame::showFullScreen()
{
    qInfo() << "ExploreFrame::showFullScreen";
    // In class mode 3 only a teacher's frame widens; for others, and while no user is known, the
    // current width stays.
    if (currentContextClassMode(0) == 3) {
        const ClientContext *context = ClientContext::instance();
        const User *user = context ? context->currentUser() : nullptr;
        if (!user || !user->isTeacher()) {
            return;
        }
    }
    setFixedWidth(dimen("fsExploreFrameWidth", 320));
}

void ExploreFrame::showNormal()
{
    qInfo() << "ExploreFrame::showNormal";
    setFixedWidth(dimen("exploreFrameWidth", 240));
}

void ExploreFrame::classStarted(const ClassEntry *)
{
    qInfo() << "ExploreFrame::classStarted";
}

void ExploreFrame::classEnd(const ClassEntry *)
{
    qInfo() << "ExploreFrame::classEnd";
}

void ExploreFrame::classBoardReady()
{
    qInfo() << "ExploreFrame::classBoardReady";
    if (m_chatWebView) {
        m_chatWebView->loadChatPage(imPageHttpUrl());
    }
    refreshUserRole();
}

void ExploreFrame::classStatusUpdated(const ClassEntry *) {}

void ExploreFrame::showMessageFrame() {}

void ExploreFrame::onResetUnReadMsg() {}

QFrame *ExploreFrame::createImTitleBar()
{
    auto *bar = new QFrame;
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar->setFixedHeight(34);
    bar->setStyleSheet(UiResourceManager::instance()->getBackground(QStringLiteral("imFrame")));
    auto *layout = new QHBoxLayout(bar);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(21);
    auto *title = new QLabel(UiResourceManager::instance()->getString(QStringLiteral("imTitle")), bar);
    title->setObjectName(QStringLiteral("imTitleBar"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    title->setFixedHeight(20);
    layout->addWidget(title);
    layout->addStretch(1);
    return bar;
}

void ExploreFrame::refreshUserRole() {}

void ExploreFrame::enableWebViewModal(bool) {}

void ExploreFrame::setVisible(bool visible)
{
    QWidget::setVisible(visible);
}
