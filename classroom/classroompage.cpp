#include "classroom/classroompage.h"

#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classboard.h"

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
    if (!m_classBoard) {
        m_classBoard = new ClassBoard(this);
        layout()->addWidget(m_classBoard);
    }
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
