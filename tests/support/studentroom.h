#pragma once

// A student's class room with a real teacher: the signalling server, a
// lumora_member process as the teacher, and here a student's classroom page
// whose IM session logged in through the shipped channel page. The student's
// reports and the class configuration go to a local HTTP fake.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "memberprocess.h"
#include "signallingserver.h"
#include "channeltestkit.h"

#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classboard/student/studentclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "im/onlinedocsession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebView>

#include <functional>
#include <memory>

class StudentRoom
{
public:
    const QString teacherId = QStringLiteral("t1");
    // Who enters: a student unless a test sets another role (an assistant's
    // board is a student's board too) before enter().
    QString role = QStringLiteral("student");
    QString studentId = QStringLiteral("s1");
    const QString room = QStringLiteral("L100");

    SignallingServer server;
    // The business server (configuration), the report server at "/r".
    HttpFake files;
    std::unique_ptr<Member> teacher;
    std::unique_ptr<ClientContextScope> scope;
    std::unique_ptr<QWebView> channelView;
    std::unique_ptr<ClassRoomPage> page;
    QPointer<StudentClassBoard> board;

    // The board's player of that stream; null before it plays one.
    PlayerAdapter *playerOf(const QString &streamUrl) const
    {
        PlayerEntry *entry = board ? board->playerEntry(streamUrl) : nullptr;
        return entry ? entry->player() : nullptr;
    }

    static QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
    {
        fields.insert(QStringLiteral("cmd"), QLatin1String(name));
        return fields;
    }

    static QString compact(const QJsonObject &object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // Starts the servers, the teacher's process and the student's context
    // (over that app.ini); false (with a warning) on the first step that fails.
    bool start(const QByteArray &appIni = "{}")
    {
        if (!server.start() || !files.start())
            return failed("servers");
        teacher = std::make_unique<Member>();
        if (!teacher->start(server.url()))
            return failed("teacher process");
        scope = std::make_unique<ClientContextScope>(appIni);
        if (!scope->isReady())
            return failed("client context");
        const QJsonObject channel{{"imserverUrl", server.url()},
                                  {"imserverUrlbackup", server.url()},
                                  {"imPageUrl", "https://127.0.0.1:1/im/control.html"}};
        serveChannelConfig(scope->configServer(), files.baseUrl() + QStringLiteral("/r"), channel);
        // A large class takes its configuration with its lines.
        scope->configServer().setReply(
            QStringLiteral("POST"), QStringLiteral("/service/large/lines"),
            HttpFakeReply::json(QJsonDocument(QJsonObject{{"status", 1}, {"data", channel}}).toJson(QJsonDocument::Compact)));
        ClientContext *context = ClientContext::instance();
        context->setAppId(QStringLiteral("app1"));
        // The teacher's service: a different one would make the board switch.
        context->setStreamService(QStringLiteral("agora"));
        DefaultImSession::create();
        OnlineDocSession::create();
        channelView = std::make_unique<QWebView>();
        MsgChannelManager *manager = MsgChannelManager::instance();
        manager->attachView(channelView.get());
        manager->setWaits(10000, 75000, 200, 50);
        QSignalSpy loaded(channelView->page()->mainFrame(), &QWebFrame::loadFinished);
        manager->loadLocalPage();
        return loaded.wait(20000) || failed("channel page");
    }

    // The student enters the class (category "1vsN", "largeClass", ...; the
    // class fields added to the class record) and the teacher joins it.
    // beforeJoin runs once the page is set up, before the student's IM join.
    bool enter(const QString &category, const QJsonObject &classFields = QJsonObject(),
               const std::function<void()> &beforeJoin = {})
    {
        ClientContext *context = ClientContext::instance();
        const QString user = compact({{"id", studentId}, {"name", "Stu"}, {"type", role}, {"token", "t"}});
        SignallingAccounts::enrolUser(user);
        context->setCurrentUser(user);
        QJsonObject klass{{"id", room},
                          {"category", category},
                          {"status", 1}, // ongoing: the server's code is one below
                          {"title", "Maths"},
                          {"teacherId", teacherId},
                          {"teacher_name", "Teacher"}};
        for (auto it = classFields.begin(); it != classFields.end(); ++it)
            klass.insert(it.key(), it.value());
        context->setCurrentClass(compact(klass));
        if (!context->currentClass())
            return failed("class");
        context->classController()->deviceController()->setDeviceTestSuppressed(true);
        page = std::make_unique<ClassRoomPage>();
        page->resize(1600, 1000);
        page->setup();
        board = qobject_cast<StudentClassBoard *>(page->classBoard());
        if (!board)
            return failed("student board");
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return failed("page shown");
        if (beforeJoin)
            beforeJoin();

        MsgChannelManager *manager = MsgChannelManager::instance();
        QSignalSpy loggedIn(manager, &MsgChannelManager::streamLogInSuccess);
        manager->enterRoom();
        if (!loggedIn.wait(20000))
            return failed("channel login");
        // The opened session joins the board to its class, which logs the
        // channel in once more; the IM join follows that login.
        ImSession *im = DefaultImSession::instance();
        im->open(QString());
        if (!im->join(studentId, QStringLiteral("Stu"), role, QStringLiteral("app1"), room))
            return failed("IM join");
        im->startSession();
        im->enableSend(true);
        if (!QTest::qWaitFor([&] { return page->isClassBoardReady(); }, waitMs))
            return failed("board ready");
        if (!QTest::qWaitFor([&] { return loggedIn.count() >= 2; }, waitMs))
            return failed("second login");
        im->rejoin(QString());

        if (!teacher->run(cmd("login", {{"user", teacherId},
                                        {"type", "teacher"},
                                        {"name", "Teacher"},
                                        {"klass", room},
                                        {"category", category},
                                        {"teacher", teacherId},
                                        {"service", "agora"},
                                        {"presence", true}})) ||
            !teacher->run(cmd("join", {{"actorId", teacherId},
                                       {"actorName", "Teacher"},
                                       {"actorType", "teacher"},
                                       {"appId", "app1"},
                                       {"roomId", room}})) ||
            !teacher->run(cmd("start")) || !teacher->run(cmd("enableSend", {{"on", true}})))
            return failed("teacher join");
        return QTest::qWaitFor([&] { return board->teacherId() == teacherId; }, waitMs) || failed("teacher seen");
    }

    // The teacher sends a marker to the student; once it arrived, all the
    // teacher sent before it has been applied (one channel, in order).
    bool flushed()
    {
        static int marker = 0;
        const QString id = QStringLiteral("marker-%1").arg(++marker);
        QSignalSpy spy(DefaultImSession::instance(), &ImSession::signal_onRecivedOnlineDocCmd);
        const QString text = QStringLiteral("{\"api\":\"onlineDoc\",\"command\":{\"cmd\":\"marker\",\"docID\":\"") + id +
                             QStringLiteral("\"},\"version\":\"1.0\"}");
        if (!teacher->run(cmd("raw", {{"text", text}, {"target", studentId}})))
            return false;
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &args : qAsConst(spy)) {
                    if (args.at(0).toString().contains(id))
                        return true;
                }
                return false;
            },
            waitMs);
    }

    // The student's user-operation reports with that code, as decoded queries.
    QList<QUrlQuery> reports(const QString &code) const
    {
        QList<QUrlQuery> found;
        for (const HttpFakeRequest &request : files.requests()) {
            if (request.path.startsWith(QLatin1String("/r/")) &&
                request.query.queryItemValue(QStringLiteral("opt")) == QLatin1String("useropt") &&
                request.query.queryItemValue(QStringLiteral("code")) == code)
                found.append(request.query);
        }
        return found;
    }

    void stop()
    {
        teacher.reset();
        page.reset();
        MsgChannelManager::instance()->attachView(nullptr);
        channelView.reset();
        scope.reset();
    }

private:
    static bool failed(const char *step)
    {
        qWarning("StudentRoom: %s failed", step);
        return false;
    }
};
