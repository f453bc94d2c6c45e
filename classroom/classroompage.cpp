#include "classroom/classroompage.h"

#include "app/classentry.h"
#include "classroom/exploreframe.h"

#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/student/studentclassboard.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classboard/user.h"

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
    if (!m_classBoard) {
        const User *user = context ? context->currentUser() : nullptr;
        if (user && user->isTeacher()) {
            m_classBoard = new TeacherClassBoard(this);
        } else {
            m_classBoard = new StudentClassBoard(this);
        }
        layout()->addWidget(m_classBoard);
        m_classBoard->setup();
        connect(m_classBoard, &ClassBoard::signal_leave, this, &ClassRoomPage::onClassBoardLeft);
        connect(NotificationCenter::instance(), &NotificationCenter::signal_leaveRoom, m_classBoard,
                &ClassBoard::classToLeave);
    }
    // The board of this form has nothing to wait for: it is ready once built.
    m_classBoardReady = true;
    emit signal_classRoomReady();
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
