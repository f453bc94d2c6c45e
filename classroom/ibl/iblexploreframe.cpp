/*
 * Builds the side column of an interactive lesson and feeds its pages. setup() stacks a hidden
 * chat area and the member list in one vertical layout and has to run before the other methods
 * have anything to work on. setActorsPreviewFrame() then puts the videos between the two, and
 * classBoardReady() loads the chat page and the list once the board is there. The column's width
 * is fixed from three places, namely the two screen modes and the preview frame's signal, and the
 * last one to run decides it.
 */
#include "classroom/ibl/iblexploreframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/notificationcenter.h"
#include "classroom/userlistframe.h"
#include "classroom/classroompage.h"
#include "im/channelpagefiles.h"
#include "im/chatwebview.h"
#include "widgets/uiresourcemanager.h"

#include <QVBoxLayout>
#include <QtDebug>

IBLExploreFrame::IBLExploreFrame(QWidget *parent)
    : ExploreFrame(parent)
{}

IBLExploreFrame::~IBLExploreFrame() = default;

UserListFrame *IBLExploreFrame::userList() const
{
    return userListFrame;
}

void IBLExploreFrame::setup()
{
    // A second run would try to lay a second layout on the frame, which Qt refuses, and would
    // connect the status signal twice.
    if (isSetup()) {
        return;
    }
    qInfo() << "IBLExploreFrame setup";
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(UiResourceManager::instance()->getDimen(QStringLiteral("exploreFrameWidth"), 240));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *container = new QFrame(this);
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentLayout = new QVBoxLayout(container);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    imArea = new QFrame(container);
    imArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *imLayout = new QVBoxLayout(imArea);
    imLayout->setSpacing(0);
    imLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *chat = createImFrame();
    QFrame *titleBar = createImTitleBar();
    auto *shadow = new QFrame(imArea);
    shadow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    shadow->setFixedHeight(5);
    shadow->setStyleSheet(QStringLiteral("border-image: url(':/bkg/images/bk_im_bar_shadow.png'); height:5px;"));
    const ClientContext *context = ClientContext::instance();
    // The title bar is used in every class mode but 2, and also when there is no client context to
    // ask.
    if (!context || context->classMode() != 2) {
        imLayout->addWidget(titleBar);
        imLayout->addWidget(shadow);
        // The negative spacing cancels the 5 pixels of the shadow, so the chat starts right below
        // the title bar and the shadow costs no height.
        imLayout->addSpacing(-5);
    } else {
        // The bar was made before the mode was checked, so here it is disposed of. The shadow
        // stays as an unused, hidden child and goes with the chat area.
        titleBar->deleteLater();
        shadow->hide();
    }
    if (chat) {
        chat->setParent(imArea);
        imLayout->addWidget(chat);
    }

    userListArea = new QFrame(container);
    userListArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *listLayout = new QVBoxLayout(userListArea);
    listLayout->setSpacing(0);
    listLayout->setContentsMargins(0, 0, 0, 0);
    userListFrame = new UserListFrame(userListArea);
    userListFrame->setup();
    listLayout->addWidget(userListFrame);

    contentLayout->addWidget(imArea);
    contentLayout->addWidget(userListArea);
    layout->addWidget(container);
    // A hidden widget takes no room in a box layout, so the member list gets the full height until
    // videos are inserted.
    imArea->hide();
    userListFrame->show();

    connect(NotificationCenter::instance(), &NotificationCenter::signal_classStatusUpdated, this,
            &IBLExploreFrame::classStatusUpdated);
    markSetup();
}

void IBLExploreFrame::reset()
{
    qInfo() << "IBLExploreFrame reset";
    if (ChatWebView *view = chatWebView()) {
        view->reset();
    }
    if (userListFrame) {
        userListFrame->reset();
    }
}

void IBLExploreFrame::setActorsPreviewFrame(QWidget *frame)
{
    // The layout is null until setup() has run, so a frame handed over earlier is ignored and has
    // to be passed again.
    if (!frame || !contentLayout) {
        return;
    }
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Index 0 is the chat area and index 1 the member list, so the videos land between them. As
    // the chat is hidden, they appear at the top. Stretch 0 leaves the spare height to the list.
    contentLayout->insertWidget(1, frame, 0);
    // The parameter is a plain QWidget, so the signal is looked up by name at run time. Without
    // the check, a frame lacking it would cause a failed connect and a warning.
    if (frame->metaObject()->indexOfSignal("signal_widthChanged(int)") >= 0) {
        connect(frame, SIGNAL(signal_widthChanged(int)), this, SLOT(actorsPreviewFrameWidthChanged(int)));
    }
}

void IBLExploreFrame::actorsPreviewFrameWidthChanged(int width)
{
    qInfo() << "IBLExploreFrame::actorsPreviewFrameWidthChanged:" << width;
    // The whole column follows the width of the videos. It is set before the signal goes out, so a
    // receiver that reads the width gets the new one.
    setFixedWidth(width);
    emit signal_widthChanged();
}

void IBLExploreFrame::showFullScreen()
{
    qInfo() << "IBLExploreFrame::showFullScreen";
    setFixedWidth(UiResourceManager::instance()->getDimen(QStringLiteral("fsExploreFrameWidth"), 320));
}

void IBLExploreFrame::showNormal()
{
    qInfo() << "IBLExploreFrame::showNormal";
    setFixedWidth(UiResourceManager::instance()->getDimen(QStringLiteral("exploreFrameWidth"), 240));
}

void IBLExploreFrame::classStarted(const ClassEntry *)
{
    qInfo() << "IBLExploreFrame::classStarted";
}

void IBLExploreFrame::classEnd(const ClassEntry *)
{
    qInfo() << "IBLExploreFrame::classEnd";
}

void IBLExploreFrame::classBoardReady()
{
    qInfo() << "IBLExploreFrame::classBoardReady";
    if (ChatWebView *view = chatWebView()) {
        view->loadChatPage(imPageHttpUrl());
    }
    if (userListFrame) {
        userListFrame->loadUserList();
    }
    // Restores the visibility chosen in setup(), in case the chat area was shown in the meantime.
    // The page loaded above stays in its view.
    if (imArea) {
        imArea->hide();
    }
    if (userListFrame) {
        userListFrame->show();
    }
    refreshUserRole();
}

QFrame *IBLExploreFrame::createImTitleBar()
{
    return ExploreFrame::createImTitleBar();
}

void IBLExploreFrame::refreshUserRole() {}

void IBLExploreFrame::toggleFullScreen()
{
    qInfo() << "IBLExploreFrame::toggleFullScreen";
    MainWindowBase *window = MainWindowBase::instance();
    ClassRoomPage *page = window ? window->classRoomPage() : nullptr;
    if (!page) {
        return;
    }
    // The window is asked for its state each time, so this frame keeps no flag that could fall out
    // of step when the mode changes by another route.
    if (window->isInFullScreen()) {
        page->showNormal();
    } else {
        page->showFullScreen();
    }
}

void IBLExploreFrame::classsstateupdated() {}
