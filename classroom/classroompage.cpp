#include "classroom/classroompage.h"

#include "app/classentry.h"
#include "classroom/exploreframe.h"

#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/student/studentclassboard.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classboard/user.h"
#include "classboard/usermanager.h"
#include "classroom/qy/qyclassboardheaderbar.h"
#include "preview/actors1vs1previewframe.h"
#include "preview/actors1vsnpreviewframe.h"
#include "preview/actorsiblpreviewframe.h"
#include "preview/actorslargeclasspreviewframe.h"
#include "preview/videolayerwindow.h"
#include "stream/streamcontext.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

ClassRoomPage::ClassRoomPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ClassRoomPage::setup()
{
    const ClientContext *context = ClientContext::instance();
    qInfo() << "ClassRoomPage::setup" << (context ? context->classMode() : 0);
    if (context) {
        m_classMode = context->classMode();
        m_smallClassMode = context->classMode() == 4 ? context->smallClassMode() : QString();
        m_experienceLesson = context->currentClass() && context->currentClass()->isExperienceLesson();
    }
    if (m_classBoard) {
        return;
    }
    const User *user = context ? context->currentUser() : nullptr;
    if (user && user->isTeacher()) {
        m_classBoard = new TeacherClassBoard(this);
    } else {
        // Assistants share the student's board until a board of their own exists.
        m_classBoard = new StudentClassBoard(this);
    }
    m_actorsPreviewFrame = createActorsPreviewFrame(m_classMode);
    m_actorsPreviewFrame->setupLayout();
    m_actorsPreviewFrame->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 0);"));
    auto *headerBar = new QyClassBoardHeaderBar(this);
    headerBar->setup();
    m_headerBar = headerBar;
    layout()->addWidget(headerBar);
    layout()->addWidget(m_classBoard);
    connect(m_classBoard, &ClassBoard::signal_leave, this, &ClassRoomPage::onClassBoardLeft);
    connect(m_classBoard, &ClassBoard::signal_ready, this, &ClassRoomPage::classBoardReady);
    connect(NotificationCenter::instance(), &NotificationCenter::signal_classStatusUpdated, this,
            &ClassRoomPage::onClassStatusUpdated);
    m_classBoard->setHeaderBar(headerBar);
    m_classBoard->setup();
    m_classBoard->setActorsPreviewFrame(m_actorsPreviewFrame, true);
    // The test runs its own modal loop: it starts once the page is built and
    // the main window has taken it, and only for a service that tests devices
    // before entering the stream room (the others test after entering).
    if (streamNeedsDeviceTestOnJoin()) {
        QTimer::singleShot(0, m_classBoard, [board = QPointer<ClassBoard>(m_classBoard)] {
            if (board) {
                board->showDeviceTestDialog(false);
            }
        });
    }
}

ActorsPreviewFrame *ClassRoomPage::createActorsPreviewFrame(int classMode)
{
    switch (classMode) {
    case 1:
        return new Actors1vs1PreviewFrame;
    case 3:
        return new ActorsLargeClassPreviewFrame;
    case 1000:
        return new ActorsIBLPreviewFrame;
    default:
        return new Actors1vsNPreviewFrame;
    }
}

ClassBoardHeaderBar *ClassRoomPage::headerBar() const
{
    return m_headerBar.data();
}

ActorsPreviewFrame *ClassRoomPage::actorsPreviewFrame() const
{
    return m_actorsPreviewFrame.data();
}

void ClassRoomPage::classBoardReady()
{
    qInfo() << "ClassRoomPage::classBoardReady";
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (m_actorsPreviewFrame && !(entry && entry->status() == ClassEntry::StatusFinished)) {
        m_actorsPreviewFrame->setStudents(UserManager::instance()->students());
    }
    m_classBoardReady = true;
    emit signal_classRoomReady();
}

void ClassRoomPage::onClassStatusUpdated()
{
    MainWindow *window = MainWindow::instance();
    if (auto *layer = qobject_cast<VideoLayerWindow *>(window ? window->videoLayerWindow() : nullptr)) {
        layer->repositionVideoCanvases();
    }
}

void ClassRoomPage::onClassBoardLeft(const ClassEntry *, eLeaveFrom reason)
{
    m_leaveReason = reason;
    emit signal_leaveClassRoom(reason);
}

void ClassRoomPage::showFullScreen()
{
    qInfo() << "ClassRoomPage::showFullScreen";
    if (MainWindow *mainWindow = MainWindow::instance()) {
        mainWindow->showFullScreen();
    }
    if (m_actorsPreviewFrame) {
        m_actorsPreviewFrame->showFullScreen();
    }
    if (m_classBoard) {
        m_classBoard->showFullscreen();
    }
    storeFullScreen(true);
}

void ClassRoomPage::showNormal()
{
    qInfo() << "ClassRoomPage::showNormal";
    if (MainWindow *mainWindow = MainWindow::instance()) {
        mainWindow->showNormal();
    }
    if (m_actorsPreviewFrame) {
        m_actorsPreviewFrame->showNormal();
    }
    if (m_classBoard) {
        m_classBoard->showNormal();
    }
    storeFullScreen(false);
}

void ClassRoomPage::storeFullScreen(bool fullScreen)
{
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("classRoomFullScreen"),
                              fullScreen ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

void ClassRoomPage::leave(const ClassEntry *entry, eLeaveFrom reason)
{
    qInfo() << "ClassRoomPage::leave:" << int(reason);
    m_leaveReason = reason;
    const ClientContext *context = ClientContext::instance();
    if (entry && context && context->currentUser()) {
        emit NotificationCenter::instance()->signal_leaveRoom(entry, reason);
    }
    // The IM session's leave ends the page's leave; without a session joined
    // the page has left once the event loop is back.
    QTimer::singleShot(1, this, [this] { emit signal_leaveClassRoom(m_leaveReason); });
}
