#pragma once

// A teacher's class board on a real classroom page in this process, joined
// through the real signalling server, with students as lumora_member
// processes in the same room that record every message they receive, a
// business server and a report server on 127.0.0.1. The test class owns one
// fixture: start() in initTestCase, enterClass() per test, leave() in
// cleanup; the students leave with the fixture.
#include "channeltestkit.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "reportserverfixture.h"
#include "rtcservicescope.h"
#include "signallingserver.h"
#include "zegotestkit.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/mutidocmanager.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "store/serializationcenter.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebView>

#include <functional>
#include <map>
#include <memory>

class TeacherBoardFixture
{
public:
    static QString teacherId() { return QStringLiteral("t1"); }
    static QString lesson() { return QStringLiteral("L100"); }
    // The signal a student's received class-board commands come with.
    static QString docCommands() { return QStringLiteral("signal_onRecivedOnlineDocCmd"); }

    ~TeacherBoardFixture() { finish(); }

    static QJsonObject command(const char *name, QJsonObject fields = QJsonObject())
    {
        fields.insert(QStringLiteral("cmd"), QLatin1String(name));
        return fields;
    }

    // The students (by id, each a member process logged in for a class of
    // studentCategory) join the room first; then the teacher's client
    // context, channel and stream service come up. streamService is "rtc"
    // (the VedraMedia stand-in) or "zego" (the Zego stand-in, with one
    // camera).
    bool start(const QStringList &studentIds, const QString &streamService = QStringLiteral("rtc"),
               const QString &studentCategory = QStringLiteral("1vs1"))
    {
        service = streamService;
        if (!signalling.start() || !business.start()) {
            return false;
        }
        for (const QString &id : studentIds) {
            auto member = std::make_unique<Member>();
            const QString name = QStringLiteral("Student ") + id;
            if (!member->start(signalling.url()) ||
                !member->run(command("login", {{"user", id},
                                               {"type", "student"},
                                               {"name", name},
                                               {"klass", lesson()},
                                               {"category", studentCategory},
                                               {"teacher", teacherId()},
                                               {"service", service},
                                               {"presence", true}})) ||
                !member->run(command("join", {{"actorId", id},
                                              {"actorName", name},
                                              {"actorType", "student"},
                                              {"appId", "app1"},
                                              {"roomId", lesson()}})) ||
                !member->run(command("start")) || !member->run(command("enableSend", {{"on", true}}))) {
                return false;
            }
            students[id] = std::move(member);
        }
        reports = std::make_unique<ReportServerFixture>(QJsonObject{{"businessServerUrl", business.baseUrl()}});
        if (!reports->isReady()) {
            return false;
        }
        const QJsonObject channel{{"imserverUrl", signalling.url()},
                                  {"imserverUrlbackup", signalling.url()},
                                  {"imPageUrl", "https://127.0.0.1:1/im/control.html"}};
        serveChannelConfig(business, reports->mainLine().baseUrl() + QStringLiteral("/r"), channel);
        business.setReply(
            QStringLiteral("POST"), QStringLiteral("/service/large/lines"),
            HttpFakeReply::json(
                QJsonDocument(QJsonObject{{"status", 1}, {"data", channel}}).toJson(QJsonDocument::Compact)));
        // The tips, toasts and dialogs show the English texts, so that tests
        // compare real texts.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        if (UiResourceManager::instance()->getString(QStringLiteral("cannotauthorizeaudio")).isEmpty()) {
            return false;
        }
        context()->setAppId(QStringLiteral("app1"));
        context()->setVersion(QStringLiteral("1.6.4.0"));
        MsgChannelManager *manager = MsgChannelManager::instance();
        manager->attachView(&channelView);
        manager->setWaits(10000, 75000, 200, 50);
        QSignalSpy loaded(channelView.page()->mainFrame(), &QWebFrame::loadFinished);
        manager->loadLocalPage();
        if (!loaded.wait(waitMs)) {
            return false;
        }
        DefaultImSession::instance()->open(QString());
        if (service == QLatin1String("zego")) {
            ZegoStandIn::reset();
            ZegoStandIn::setVideoDevices({{"cam-1", "Camera"}});
            StreamContextSignal::registerMetaTypes();
            zegotest::registerTypes();
            if (!zegotest::start(
                    zegotest::config(zegotest::signature(), 0, true, QStringLiteral("rtmp://127.0.0.1/live")))) {
                return false;
            }
        } else {
            rtc = std::make_unique<RtcServiceScope>();
        }
        // The students announce their streams for the same service.
        context()->setStreamService(service);
        serializationCenter::instance()->setEnabled(true);
        windows = std::make_unique<MainWindowFixture>();
        return StreamSession::current() && serializationCenter::instance()->initialize();
    }

    // The teacher's page for a class of the category and status (a waiting
    // or ongoing class is entered), joined to the room once every student
    // answered the teacher's join. The configuration values are set once the
    // class is current (the class sets some itself).
    bool enterClass(const QString &category, int status, const QJsonObject &classFields = QJsonObject(),
                    const QMap<QString, QString> &config = {})
    {
        const QString user = QStringLiteral(R"({"id":"t1","name":"Teacher","type":"teacher","token":"tok-t1"})");
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        QJsonObject klass{{"id", lesson()},
                          {"category", category},
                          // The server's codes run one below the client's statuses.
                          {"status", status - 1},
                          {"title", "Algebra"},
                          {"teacherId", teacherId()},
                          {"teacher_name", "Teacher"},
                          {"startTime", "2026-12-12 09:00:00"},
                          {"endTime", "2026-12-12 09:45:00"}};
        for (auto it = classFields.begin(); it != classFields.end(); ++it) {
            klass.insert(it.key(), it.value());
        }
        context()->setCurrentClass(QString::fromUtf8(QJsonDocument(klass).toJson(QJsonDocument::Compact)));
        if (!context()->currentClass()) {
            qWarning("enterClass: no class");
            return false;
        }
        for (auto it = config.begin(); it != config.end(); ++it) {
            context()->setConfigParam(it.key(), it.value());
            configured << it.key();
        }
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        // The board enters the channel's room itself once it is ready; a
        // second entry would log the channel in again and leave what was
        // sent meanwhile to the page's late resend.
        QSignalSpy loggedIn(MsgChannelManager::instance(), &MsgChannelManager::streamLogInSuccess);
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
        // Each student answers the teacher's join; the answer is handled once
        // it arrives, and only then the student is known in this class and
        // what it sends reaches the teacher.
        QSignalSpy answered(im, &ImSession::signal_userJoinedAck);
        if (!im->join(teacherId(), QStringLiteral("Teacher"), QStringLiteral("teacher"), QStringLiteral("app1"),
                      lesson())) {
            qWarning("enterClass: the IM join failed");
            return false;
        }
        im->startSession();
        im->enableSend(true);
        if (joined.count() == 0 && !joined.wait(waitMs)) {
            qWarning("enterClass: not joined");
            return false;
        }
        if (loggedIn.count() == 0 && !loggedIn.wait(waitMs)) {
            qWarning("enterClass: the channel did not log in");
            return false;
        }
        const bool allAnswered = QTest::qWaitFor(
            [&] {
                QSet<QString> answers;
                for (const QList<QVariant> &args : qAsConst(answered)) {
                    answers << QJsonDocument::fromJson(args.at(0).toString().toUtf8())
                                   .object()
                                   .value(QStringLiteral("actorId"))
                                   .toString();
                }
                for (const auto &student : students) {
                    if (!answers.contains(student.first)) {
                        return false;
                    }
                }
                return true;
            },
            waitMs);
        if (!allAnswered) {
            qWarning("enterClass: a student did not answer");
            return false;
        }
        if (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) {
            if (!QTest::qWaitFor([this] { return board && board->docManager(); }, waitMs)) {
                qWarning("enterClass: no documents");
                return false;
            }
        }
        return true;
    }

    // The class left and every trace of it undone for the next test.
    void leave()
    {
        DefaultImSession *im = DefaultImSession::instance();
        if (board && page && im) {
            // The page's own leave: the IM room is left, then the page and
            // its board reset, which logs the channel out as a user's leave
            // does, so that the next class starts on a fresh login.
            QSignalSpy left(im, &ImSession::signal_left);
            board->exitClassRoom(eLeaveFrom(0));
            if (left.count() == 0 && !left.wait(waitMs)) {
                qWarning("leave: the page did not leave the IM room");
            }
        }
        page.reset();
        MutiDocManager::instance()->reset();
        if (im) {
            im->leave();
        }
        for (auto &student : students) {
            student.second->clearSignals();
        }
        business.clearRequests();
        if (context()) {
            context()->clearCurrentClass();
            // One test's settings are not the next one's.
            for (const QString &key : qAsConst(configured)) {
                context()->setConfigParam(key, QString());
            }
        }
        configured.clear();
    }

    // Leaves, then takes the services down and lets the students go.
    void finish()
    {
        if (!reports && students.empty() && !windows) {
            return;
        }
        leave();
        windows.reset();
        rtc.reset();
        if (service == QLatin1String("zego")) {
            zegotest::stop();
        }
        service.clear();
        for (auto &student : students) {
            student.second->run(command("leave"));
        }
        students.clear();
        reports.reset();
    }

    static ClientContext *context() { return ClientContext::instance(); }
    Member &student(const QString &id) const { return *students.at(id); }

    // The commands of one kind (any kind when empty) a student received with
    // the signal, in order.
    QList<QJsonObject> received(const QString &id, const QString &kind, const QString &signal = docCommands()) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &cmd : student(id).messages(signal)) {
            if (kind.isEmpty() || cmd.value(QStringLiteral("cmd")).toString() == kind) {
                found << cmd;
            }
        }
        return found;
    }
    bool waitReceived(const QString &id, const QString &kind, int count = 1,
                      const QString &signal = docCommands()) const
    {
        return QTest::qWaitFor([&] { return received(id, kind, signal).size() >= count; }, waitMs);
    }

    // The (stream type, prompt) of each authorisation a student received.
    QList<QPair<int, bool>> authorizations(const QString &id)
    {
        QList<QPair<int, bool>> found;
        for (const QJsonArray &args : student(id).signalArgs(QStringLiteral("signal_streamAuthorized"))) {
            if (args.at(0).toString() == id) {
                found << qMakePair(args.at(1).toInt(), args.at(2).toBool());
            }
        }
        return found;
    }
    bool waitAuthorizations(const QString &id, int count)
    {
        return QTest::qWaitFor([&] { return authorizations(id).size() >= count; }, waitMs);
    }

    // The report requests of the option with the sub-option, as their
    // decoded queries.
    QList<QUrlQuery> reportsOf(const QString &opt, const QString &subopt)
    {
        QList<QUrlQuery> found;
        if (!reports->settle()) {
            return found;
        }
        for (const HttpFakeRequest &request : reports->requestsWithOpt(opt)) {
            if (queryValue(request, QStringLiteral("subopt")) == subopt) {
                found << request.query;
            }
        }
        return found;
    }

    // Business requests whose path ends so.
    QList<HttpFakeRequest> businessRequests(const QString &pathEnd) const
    {
        QList<HttpFakeRequest> found;
        for (const HttpFakeRequest &request : business.requests()) {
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

    QString service;
    QStringList configured;
    SignallingServer signalling;
    HttpFake business;
    std::map<QString, std::unique_ptr<Member>> students;
    std::unique_ptr<ReportServerFixture> reports;
    std::unique_ptr<RtcServiceScope> rtc;
    QWebView channelView;
    std::unique_ptr<ClassRoomPage> page;
    QPointer<TeacherClassBoard> board;
    // The main window the modal tips need.
    std::unique_ptr<MainWindowFixture> windows;
};
