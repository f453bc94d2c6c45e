/*
 * Brings up a whole class on one machine, so that a test can act on the teacher's board and check
 * what the students and the report server got. Students join first and stay in the room across
 * tests, while the teacher's page is built and torn down for each class. Both sides meet through
 * one user id and one lesson id, which serves as class id and as room id. What the students record
 * adds up until leave() clears it, and the query methods poll those records. enterClass() needs a
 * start() that succeeded, and leave() before the next class.
 */
#pragma once

// A teacher's class board on a real classroom page in this process, joined
// through the real signalling server, with students as lumora_member
// processes in the same room that record every message they receive, and a
// local report server. The test class owns one scene: start() in
// initTestCase, enterClass() per test, leave() in cleanup.
#include "channeltestkit.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "reportserverfixture.h"
#include "rtcservicescope.h"
#include "signallingserver.h"
#include "zegotestkit.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classboard/usermanager.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "docs/model/mutidocmanager.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "store/serializationcenter.h"
#include "stream/streamsession.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebView>

#include <map>
#include <memory>

class TeacherBoardScene
{
public:
    // The same id goes into the students' login as their teacher and into the teacher's own IM
    // join, so the join signals can be matched against it.
    static QString teacherId() { return QStringLiteral("t1"); }
    static QString lesson() { return QStringLiteral("L100"); }

    // leave() runs first because it still needs the page and the students. Only then does the
    // stream service stop and each student get told to leave the room. After a start() that failed
    // early the loops find no students and the resets act on null pointers.
    ~TeacherBoardScene()
    {
        leave();
        rtc.reset();
        if (service == QLatin1String("zego")) {
            zegotest::stop();
        }
        for (auto &student : students) {
            student.second->run(command("leave"));
        }
        students.clear();
        reports.reset();
    }

    // Takes the fields by value and adds the name under "cmd", so command("join", {{"roomId",
    // "L100"}}) gives {"cmd":"join","roomId":"L100"}. A "cmd" already among the fields is
    // overwritten.
    static QJsonObject command(const char *name, QJsonObject fields = QJsonObject())
    {
        fields.insert(QStringLiteral("cmd"), QLatin1String(name));
        return fields;
    }

    // The students (by id, each a member process) join the room first; then
    // the teacher's client context, channel and rtc service come up.
    // service is "rtc" (the VedraMedia stand-in) or "zego" (the Zego
    // stand-in, with one camera).
    bool start(const QStringList &studentIds, const QString &streamService = QStringLiteral("rtc"))
    {
        // Stored before anything can fail: each student's login passes it on, and the destructor
        // picks the service to stop by it.
        service = streamService;
        if (!signalling.start() || !business.start()) {
            return false;
        }
        // The steps are chained with ||, so the first one that fails ends start(). A student
        // enters the map only after all of its steps worked. One that failed is destroyed on
        // return and is not sent the "leave" command by the destructor.
        for (const QString &id : studentIds) {
            auto member = std::make_unique<Member>();
            if (!member->start(signalling.url()) ||
                !member->run(command("login", {{"user", id},
                                               {"type", "student"},
                                               {"name", QString(QStringLiteral("Student ") + id)},
                                               {"klass", lesson()},
                                               {"category", "1vs1"},
                                               {"teacher", teacherId()},
                                               {"service", service},
                                               {"presence", true}})) ||
                !member->run(command("join", {{"actorId", id},
                                              {"actorName", QString(QStringLiteral("Student ") + id)},
                                              {"actorType", "student"},
                                              {"appId", "app1"},
                                              {"roomId", lesson()}})) ||
                !member->run(command("start")) || !member->run(command("enableSend", {{"on", true}}))) {
                return false;
            }
            students[id] = std::move(member);
        }
        // Built after the business server has started, because it is configured with that server's
        // address.
        reports = std::make_unique<ReportServerFixture>(QJsonObject{{"businessServerUrl", business.baseUrl()}});
        if (!reports->isReady()) {
            return false;
        }
        // The main and the backup address are the same signalling server the students joined
        // through, so teacher and students meet whichever one is taken.
        const QJsonObject channel{{"imserverUrl", signalling.url()},
                                  {"imserverUrlbackup", signalling.url()},
                                  {"imPageUrl", "https://127.0.0.1:1/im/control.html"}};
        serveChannelConfig(business, reports->mainLine().baseUrl() + QStringLiteral("/r"), channel);
        business.setReply(
            QStringLiteral("POST"), QStringLiteral("/service/large/lines"),
            HttpFakeReply::json(
                QJsonDocument(QJsonObject{{"status", 1}, {"data", channel}}).toJson(QJsonDocument::Compact)));
        // The tips and toasts show the English texts.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // An empty text for a key the tests rely on means the table did not load. Failing here is
        // clearer than a text comparison failing later.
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
            if (!zegotest::start(zegotest::config(zegotest::signature(), 0, true, QStringLiteral("rtmp://127.0.0.1/live")))) {
                return false;
            }
        } else {
            // Held as a member so that the service outlives start() and lasts until the destructor
            // resets it.
            rtc = std::make_unique<RtcServiceScope>();
        }
        // The students announce their streams for the same service.
        context()->setStreamService(service);
        serializationCenter::instance()->setEnabled(true);
        windows = std::make_unique<MainWindowFixture>();
        // initialize() is called only when a stream session exists, because && stops at a null
        // session.
        return StreamSession::current() && serializationCenter::instance()->initialize();
    }

    // The teacher's page for a class of the category and status (a waiting
    // or ongoing class is entered), joined to the room. The configuration
    // values are set once the class is current (the class sets some itself).
    bool enterClass(const QString &category, int status, const QJsonObject &classFields = QJsonObject(),
                    const QMap<QString, QString> &config = {})
    {
        context()->setCurrentUser(
            QStringLiteral(R"({"id":"t1","name":"Teacher","type":"teacher","token":"tok-t1"})"));
        QJsonObject klass{{"id", lesson()},
                          {"category", category},
                          // The server's codes run one below the client's statuses.
                          {"status", status - 1},
                          {"title", "Algebra"},
                          {"teacherId", teacherId()},
                          {"teacher_name", "Teacher"},
                          {"startTime", "2026-12-12 09:00:00"},
                          {"endTime", "2026-12-12 09:45:00"}};
        // A field of the caller replaces the default of the same name. A "status" given here is
        // written as it is, without the shift by one: the argument 3 is sent as 2, but a field 3
        // stays 3.
        for (auto it = classFields.begin(); it != classFields.end(); ++it) {
            klass.insert(it.key(), it.value());
        }
        context()->setCurrentClass(QString::fromUtf8(QJsonDocument(klass).toJson(QJsonDocument::Compact)));
        if (!context()->currentClass()) {
            return false;
        }
        for (auto it = config.begin(); it != config.end(); ++it) {
            context()->setConfigParam(it.key(), it.value());
            // Remembered so that leave() can set the same keys back to an empty text.
            configured << it.key();
        }
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        MsgChannelManager *channel = MsgChannelManager::instance();
        // The spy must exist before enterRoom() so that it sees the login, and the page is built
        // only once the channel is logged in.
        QSignalSpy loggedIn(channel, &MsgChannelManager::streamLogInSuccess);
        channel->enterRoom();
        if (!loggedIn.wait(waitMs)) {
            return false;
        }
        page = std::make_unique<ClassRoomPage>();
        page->resize(1600, 1000);
        page->setup();
        // The cast gives null when the page made another kind of board, and the class is then not
        // entered.
        board = qobject_cast<TeacherClassBoard *>(page->classBoard());
        if (!board) {
            return false;
        }
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get())) {
            return false;
        }
        DefaultImSession *im = DefaultImSession::instance();
        QSignalSpy joined(im, &ImSession::signal_joined);
        if (!im->join(teacherId(), QStringLiteral("Teacher"), QStringLiteral("teacher"), QStringLiteral("app1"),
                      lesson())) {
            return false;
        }
        im->startSession();
        im->enableSend(true);
        // The signal may already have come during join() or startSession(). wait() only returns
        // true for a new emission, so the count is checked first; otherwise an early signal would
        // end in a timeout.
        if (joined.count() == 0 && !joined.wait(waitMs)) {
            return false;
        }
        // The teacher is in the room once every student heard the join: what
        // a student sends from then on reaches the teacher.
        for (const auto &student : students) {
            // Students are checked one after another, each with its own waitMs, so three silent
            // checks could not overlap. The first argument of the signal is a JSON text whose
            // actorId must be the teacher's. leave() clears the recorded signals, so the join of
            // an earlier class does not count.
            const bool heard = QTest::qWaitFor(
                [&] {
                    for (const QJsonArray &args : student.second->signalArgs(QStringLiteral("signal_userJoined"))) {
                        if (QJsonDocument::fromJson(args.at(0).toString().toUtf8()).object().value("actorId") ==
                            teacherId()) {
                            return true;
                        }
                    }
                    return false;
                },
                waitMs);
            if (!heard) {
                return false;
            }
        }
        if (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) {
            // The board pointer is tested on each poll because events run in between and it turns
            // null if the board is destroyed.
            if (!QTest::qWaitFor([this] { return board && board->docManager(); }, waitMs)) {
                return false;
            }
        }
        // Every student is a member the teacher's registry knows.
        for (const auto &student : students) {
            // A student already in the registry is left untouched. One that is missing is added
            // under the name used at login.
            if (!UserManager::instance()->findUser(student.first)) {
                UserManager::instance()->addMember(student.first, QStringLiteral("Student ") + student.first,
                                                   QStringLiteral("student"), QString(), QString());
            }
        }
        return true;
    }

    // The board exits while its page still exists, then the page goes, then the documents and the
    // IM session. The destructor calls this again after a test's cleanup: by then the board
    // pointer is null once the board is gone, and the exit is skipped.
    void leave()
    {
        if (board) {
            board->exitClassRoom(eLeaveFrom(0));
        }
        page.reset();
        MutiDocManager::instance()->reset();
        if (DefaultImSession *im = DefaultImSession::instance()) {
            im->leave();
        }
        for (auto &student : students) {
            // The student processes keep running, so without this the next test would count
            // messages from this one.
            student.second->clearSignals();
        }
        if (context()) {
            context()->clearCurrentClass();
            // One test's settings are not the next one's.
            for (const QString &key : qAsConst(configured)) {
                context()->setConfigParam(key, QString());
            }
        }
        configured.clear();
    }

    static ClientContext *context() { return ClientContext::instance(); }
    // at() throws std::out_of_range for an id that was not passed to start().
    Member &student(const QString &id) { return *students.at(id); }

    // The class-board commands of one kind a student received, in order.
    QList<QJsonObject> received(const QString &id, const QString &kind)
    {
        // Built anew from the student's record on each call, so the result covers everything since
        // the last leave(), not just what is new since the previous call.
        QList<QJsonObject> found;
        for (const QJsonObject &cmd : student(id).messages(QStringLiteral("signal_onRecivedOnlineDocCmd"))) {
            if (cmd.value(QStringLiteral("cmd")).toString() == kind) {
                found << cmd;
            }
        }
        return found;
    }
    bool waitReceived(const QString &id, const QString &kind, int count)
    {
        // True as soon as at least count commands are there, so a test that needs an exact number
        // must also check the size of received(). False after waitMs.
        return QTest::qWaitFor([&] { return received(id, kind).size() >= count; }, waitMs);
    }
    // The (stream type, prompt) of each authorisation a student received.
    QList<QPair<int, bool>> authorizations(const QString &id)
    {
        QList<QPair<int, bool>> found;
        for (const QJsonArray &args : student(id).signalArgs(QStringLiteral("signal_streamAuthorized"))) {
            // A student also hears authorisations meant for others, and these are dropped. For
            // "s1", the arguments ("s1", 1, true) give the pair (1, true), while ("s2", 1, true)
            // gives nothing.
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
        // The reports must settle before they are read. If they do not, the list is empty, which
        // looks the same as no matching report.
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

    QString service;
    QStringList configured;
    SignallingServer signalling;
    // Declared before the report fixture, which is given its address, so it is destroyed after it.
    HttpFake business;
    std::map<QString, std::unique_ptr<Member>> students;
    std::unique_ptr<ReportServerFixture> reports;
    std::unique_ptr<RtcServiceScope> rtc;
    QWebView channelView;
    std::unique_ptr<ClassRoomPage> page;
    // Does not own the board. It turns null when the board is destroyed, which enterClass() and
    // leave() rely on.
    QPointer<TeacherClassBoard> board;
    // The main window the modal tips need.
    std::unique_ptr<MainWindowFixture> windows;
};
