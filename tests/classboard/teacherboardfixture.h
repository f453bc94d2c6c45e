#pragma once

// A teacher board on a real classroom page in this process, joined through
// the real signalling server, with a student member (lumora_member) in the
// same room that records every message it receives; the business server is
// the scope's HTTP fake. The tests of the teacher's tools, members and
// blackboard saving share it: setUp() once, enterClass() per test,
// tearDown() after each test, finish() at the end.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"

#include "app/classentry.h"
#include "app/classruntimeinfo.h"
#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classboard/user.h"
#include "classboard/usermanager.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "docs/model/mutidocmanager.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "store/serializationcenter.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

class TeacherBoardFixture
{
public:
    const QString teacherId = QStringLiteral("t1");
    const QString studentId = QStringLiteral("s1");
    const QString lesson = QStringLiteral("L100");

    SignallingServer signalling;
    std::unique_ptr<Member> student;
    std::unique_ptr<ClientContextScope> scope;
    std::unique_ptr<RtcServiceScope> rtc;
    QWebView channelView;
    std::unique_ptr<ClassRoomPage> page;
    QPointer<TeacherClassBoard> board;
    std::unique_ptr<MainWindowFixture> windows;

    static QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
    {
        fields.insert(QStringLiteral("cmd"), QLatin1String(name));
        return fields;
    }

    ClientContext *context() const { return ClientContext::instance(); }
    HttpFake &business() const { return scope->configServer(); }

    // The student's login and join; the student's client uses the service.
    bool setUp(const QString &category = QStringLiteral("1vsN"))
    {
        // The texts the teacher is shown, so that tests compare real texts.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        if (!signalling.start()) {
            return false;
        }
        student = std::make_unique<Member>();
        if (!student->start(signalling.url()) ||
            !student->run(cmd("login", {{"user", studentId},
                                        {"type", "student"},
                                        {"name", "Student"},
                                        {"klass", lesson},
                                        {"category", category},
                                        {"teacher", teacherId},
                                        {"service", "rtc"},
                                        {"presence", true}})) ||
            !student->run(cmd("join", {{"actorId", studentId},
                                       {"actorName", "Student"},
                                       {"actorType", "student"},
                                       {"appId", "app1"},
                                       {"roomId", lesson}})) ||
            !student->run(cmd("start"))) {
            return false;
        }
        scope = std::make_unique<ClientContextScope>();
        if (!scope->isReady()) {
            return false;
        }
        if (!loadClassChannel(scope->configServer(), signalling.url(), channelView, waitMs)) {
            return false;
        }
        DefaultImSession::instance()->open(QString());
        rtc = std::make_unique<RtcServiceScope>();
        serializationCenter::instance()->setEnabled(true);
        return StreamSession::current() && serializationCenter::instance()->initialize();
    }

    // The teacher's classroom page for a class of the category and status,
    // over the program's main windows, joined to the room.
    bool enterClass(const QString &category, int status, const QJsonObject &extra = QJsonObject())
    {
        windows = std::make_unique<MainWindowFixture>();
        context()->setCurrentUser(
            QStringLiteral(R"({"id":"t1","name":"Teacher","type":"teacher","token":"tok-t1"})"));
        QJsonObject object{{"id", lesson},
                           {"category", category},
                           // The server's codes run one below the client's statuses.
                           {"status", status - 1},
                           {"title", "Algebra"},
                           {"teacherId", teacherId},
                           {"teacher_name", "Teacher"},
                           {"startTime", "2026-12-12 09:00:00"},
                           {"endTime", "2026-12-12 09:45:00"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            object.insert(it.key(), it.value());
        }
        context()->setCurrentClass(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        if (!context()->currentClass()) {
            qWarning("enterClass: no class");
            return false;
        }
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        MsgChannelManager *channel = MsgChannelManager::instance();
        QSignalSpy loggedIn(channel, &MsgChannelManager::streamLogInSuccess);
        channel->enterRoom();
        if (!loggedIn.wait(waitMs)) {
            qWarning("enterClass: the channel did not log in");
            return false;
        }
        page = std::make_unique<ClassRoomPage>();
        page->resize(1600, 1000);
        page->setup();
        board = qobject_cast<TeacherClassBoard *>(page->classBoard());
        if (!board) {
            qWarning("enterClass: no teacher board");
            return false;
        }
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get())) {
            qWarning("enterClass: the page is not shown");
            return false;
        }
        DefaultImSession *im = DefaultImSession::instance();
        QSignalSpy joined(im, &ImSession::signal_joined);
        // The student answers the teacher's join; the answer is handled once
        // it arrives, and only then the student is known in this class.
        QSignalSpy answered(im, &ImSession::signal_userJoinedAck);
        if (!im->join(teacherId, QStringLiteral("Teacher"), QStringLiteral("teacher"), QStringLiteral("app1"),
                      lesson)) {
            qWarning("enterClass: the IM join failed");
            return false;
        }
        im->startSession();
        im->enableSend(true);
        if (!(joined.count() > 0 || joined.wait(waitMs))) {
            qWarning("enterClass: not joined");
            return false;
        }
        if (!(answered.count() > 0 || answered.wait(waitMs))) {
            qWarning("enterClass: the student did not answer");
            return false;
        }
        if (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) {
            return QTest::qWaitFor([this] { return board && board->docManager(); }, waitMs);
        }
        return true;
    }

    void tearDown()
    {
        if (board) {
            board->exitClassRoom(eLeaveFrom(0));
        }
        page.reset();
        windows.reset();
        MutiDocManager::instance()->reset();
        if (DefaultImSession *im = DefaultImSession::instance()) {
            im->leave();
        }
        business().clearRequests();
        if (student) {
            student->clearSignals();
        }
    }

    void finish()
    {
        rtc.reset();
        scope.reset();
        if (student) {
            student->run(cmd("leave"));
        }
        student.reset();
    }

    // The student's received commands of one IM signal, optionally of one
    // "cmd" kind, in order.
    QList<QJsonObject> received(const QString &signal, const QString &kind = QString()) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &command : student->messages(signal)) {
            if (kind.isEmpty() || command.value(QStringLiteral("cmd")).toString() == kind) {
                found << command;
            }
        }
        return found;
    }

    bool waitReceived(const QString &signal, const QString &kind, int count = 1) const
    {
        return QTest::qWaitFor([&] { return received(signal, kind).size() >= count; }, waitMs);
    }

    // Business requests whose path ends so.
    QList<HttpFakeRequest> businessRequests(const QString &pathEnd) const
    {
        QList<HttpFakeRequest> found;
        for (const HttpFakeRequest &request : business().requests()) {
            if (request.path.endsWith(pathEnd)) {
                found << request;
            }
        }
        return found;
    }

    // The texts of the confirm dialogs shown while run() runs, each answered
    // with OK (or Cancel), from a timer since they run their own loops.
    static QStringList answeringDialogs(const std::function<void()> &run, bool ok = true)
    {
        QStringList shown;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(widget);
                if (!dialog || !dialog->isVisible()) {
                    continue;
                }
                auto *text = dialog->findChild<QLabel *>(QStringLiteral("text"));
                shown << (text ? text->text() : QString());
                ok ? dialog->clickOk() : dialog->clickCancel();
            }
        });
        answer.start(20);
        run();
        answer.stop();
        return shown;
    }
};
