// lumora_member: one class member in a process of its own, for tests that need
// a second real member. It runs the client's message channel (the shipped
// control page in a hidden web view), the IM session, the command sessions and
// a stream session against the signalling server named on the command line,
// and is driven over JSON lines:
//
//   standard input   {"id": n, "cmd": "...", ...}, one command a line
//   standard output  {"type": "ready"} once set up; {"type": "done", "id": n,
//                    "ok": bool, "result": {...}} after each command (a
//                    result only from commands that read something);
//                    {"type": "signal",
//                    "name": "...", "payload": [arguments]} for every signal
//                    of the IM session and the stream session.
//   standard error   the log; every timer command received has a line of
//                    its own ("lumora_member: timer command received: ..."),
//                    so has every dice and responder command
//                    ("lumora_member: dice command received: ...",
//                    "lumora_member: responder command received: ...").
//
// Closing standard input ends the program. The class-board commands (the
// whiteboard room and panel) are those of tests/support/boardmember/boardmember.h.
// The class chat runs as the client runs it, in the chat page of a chat view:
// "chatPage" {url} loads that page and waits until it has entered the chat
// room, "chat" {text} sends a line from it.
//
// "reward" {ids, count, all, data} is the teacher's reward: the member's
// business server answers the award request with {"status": 1, "data": data},
// the class's reward controller sends it; result {code (the controller's
// result), fired (the success was heard), request {path, target_id,
// award_num}}.
//
// "onlineTestReport" {answer} is a student's answer to the online test the
// member follows (the last "start" it received): it goes to the class's
// teacher as the answer page's report does.
//
// "onlineTestPage" {url, answerUrl} is a teacher's online test page: it loads
// in a hidden web view, published with the page bridge over the member's
// online test, and the tests it starts name answerUrl as their answer page.
//
// "dice" {kind, number} is the teacher's dice through the class's dice
// manager: "open" opens the dice window and tells the room, "start" sends the
// roll of the number, "close" closes the window and tells the room.
// "responderAnswer" {contest, target} is a student's answer to the contest
// of that id, sent to the target (the class's teacher when none).
// "responderResult" {contest, winnerId, winnerName, usetime} is the
// teacher's result of a contest, sent to the room.
// "onlineTestStart" {url, args} is the teacher's online test with that
// answer page, through the class's controller.
//
// Usage: lumora_member <signalling server url>
#include "hostiletexts.h"
#include "channeltestkit.h"
#include "reportserverfixture.h"
#include "eventloophold.h"
#include "residentmemory.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "tools/dice/dicedialogmanager.h"
#include "preview/classreward.h"
#include "tools/onlinetest/webonlinetest.h"
#include "boardmember.h"
#include "documents/scribble/scribbleroom.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "im/chatwebchannel.h"
#include "im/classcommandpolicy.h"
#include "im/chatwebview.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "im/onlinedocsession.h"
#include "im/respondersession.h"
#include "im/timersession.h"
#include "im/classboardcommands.h"
#include "report/scribblereports.h"
#include "stream/defaultstreamsession.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "devices/assistantdevicecheckcontroller.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"
#include "platform/vedramedia/vedramediatest.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmstreamcontext.h"
#include "foundation/textutils.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include "classboard/classboard.h"
#include "classroom/ibl/iblteacherclassboard.h"
#include "classroom/iblplugincontext.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

const QString appId = QStringLiteral("app1");

// Standard output, one JSON object a line, flushed at once: the test reads it
// while the program runs.
void writeLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonValue toJson(const QMetaMethod &method, int index, void *argument)
{
    const QByteArray typeName = method.parameterTypes().at(index);
    if (typeName == "QRgb") {
        return double(*static_cast<const uint *>(argument));
    }
    const int type = method.parameterType(index);
    if (type == QMetaType::UnknownType) {
        return QJsonValue();
    }
    return QJsonValue::fromVariant(QVariant(type, argument));
}

// Relays one signal of a source, whatever its arguments, as a "signal" line.
// Connected to the signal by index (the way QSignalSpy listens), so no slot
// per signal is needed.
class SignalLine final : public QObject
{
public:
    SignalLine(QObject *source, const QMetaMethod &signal)
        : m_signal(signal)
    {
        QMetaObject::connect(source, signal.methodIndex(), this, QObject::staticMetaObject.methodCount(),
                             Qt::DirectConnection);
    }

    int qt_metacall(QMetaObject::Call call, int id, void **arguments) override
    {
        id = QObject::qt_metacall(call, id, arguments);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) {
            return id;
        }
        QJsonArray payload;
        for (int i = 0; i < m_signal.parameterCount(); ++i) {
            payload.append(toJson(m_signal, i, arguments[i + 1]));
        }
        writeLine({{"type", "signal"}, {"name", QString::fromLatin1(m_signal.name())}, {"payload", payload}});
        return -1;
    }

private:
    QMetaMethod m_signal;
};

// Every signal the class declared itself (not QObject's).
std::vector<std::unique_ptr<SignalLine>> relaySignals(QObject *source, const QMetaObject &declaredBy)
{
    std::vector<std::unique_ptr<SignalLine>> lines;
    for (int i = declaredBy.methodOffset(); i < declaredBy.methodCount(); ++i) {
        const QMetaMethod method = declaredBy.method(i);
        if (method.methodType() == QMetaMethod::Signal) {
            lines.push_back(std::make_unique<SignalLine>(source, method));
        }
    }
    return lines;
}

// Runs the event loop until the signal comes or the time is up.
template<typename Sender, typename Signal> bool waitForSignal(Sender *sender, Signal signal, int timeoutMs)
{
    QEventLoop loop;
    bool arrived = false;
    const auto connection = QObject::connect(sender, signal, &loop, [&] {
        arrived = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return arrived;
}

// The teacher board an interactive lesson's model is kept beside.
class PlainBoard : public ClassBoard
{
public:
    void restoreContent() override {}
    QObject *currentDocumentWidget() override { return nullptr; }
    void onEnableStreamTalk(bool) override {}
    void pendingStreamTalkTimeout(const QString &) override {}
};

class Member
{
public:
    explicit Member(const QString &serverUrl)
        : m_serverUrl(serverUrl)
    {}

    bool setUp()
    {
        if (!m_business.start()) {
            return false;
        }
        m_reports = std::make_unique<ReportServerFixture>(QJsonObject{{"businessServerUrl", m_business.baseUrl()}});
        if (!m_reports->isReady()) {
            return false;
        }
        const QJsonObject channel{{"imserverUrl", m_serverUrl},
                                  {"imserverUrlbackup", m_serverUrl},
                                  {"imPageUrl", "https://127.0.0.1:1/im/control.html"}};
        serveChannelConfig(m_business, m_reports->mainLine().baseUrl() + QStringLiteral("/r"), channel);
        // A large class takes its configuration from its own request.
        m_business.setReply(
            QStringLiteral("POST"), QStringLiteral("/service/large/lines"),
            HttpFakeReply::json(
                QJsonDocument(QJsonObject{{"status", 1}, {"data", channel}}).toJson(QJsonDocument::Compact)));
        ClientContext::instance()->setAppId(appId);
        ClientContext::instance()->setVersion(QStringLiteral("1.6.4.0"));

        m_manager = MsgChannelManager::instance();
        m_manager->attachView(&m_view);
        // The health report keeps the client's own period: a member lives as
        // long as a demo class, and a shorter one sent a quality report to
        // the report fake (which keeps every request) several times a second.
        m_manager->setWaits(10000, 75000, 30000, 50);
        m_manager->loadLocalPage();
        if (!waitForSignal(m_view.page()->mainFrame(), &QWebFrame::loadFinished, 20000)) {
            return false;
        }
        m_im = DefaultImSession::instance();
        m_stream = new DefaultStreamSession;
        StreamSession::setCurrent(m_stream);
        m_lines = relaySignals(m_im, ImSession::staticMetaObject);
        for (auto &line : relaySignals(m_stream, StreamSession::staticMetaObject)) {
            m_lines.push_back(std::move(line));
        }
        for (auto &line : relaySignals(m_manager->commandPolicy(), ClassCommandPolicy::staticMetaObject)) {
            m_lines.push_back(std::move(line));
        }
        for (auto &line : relaySignals(m_board.room(), ScribbleRoom::staticMetaObject)) {
            m_lines.push_back(std::move(line));
        }
        // Every timer command received goes to the log as it came, for the
        // tests and the demo class's students.
        QObject::connect(m_im, &ImSession::signal_onRecievedTimerCmd, m_im,
                         [](const QString &command, const QString &version) {
                             // One line a command: the session hands it over indented.
                             const QJsonDocument parsed = QJsonDocument::fromJson(command.toUtf8());
                             const QString line = parsed.isObject() ? compactJson(parsed.object()) : command;
                             qInfo().noquote() << "lumora_member: timer command received: " + line + " (version " +
                                                      version + ")";
                         });
        // The online test a student member follows from the room's commands,
        // so that "onlineTestReport" answers the running test.
        m_onlineTest = std::make_unique<WebOnlineTest>();
        QObject::connect(m_im, &ImSession::signal_onRecivedOnlineTestCmd, m_onlineTest.get(),
                         &WebOnlineTest::onRecivedOnlineTestCmd);
        // So is every dice and responder command.
        for (const auto &family : {std::make_pair(&ImSession::signal_onRecievedDiceCmd, "dice"),
                                   std::make_pair(&ImSession::signal_onRecievedResponderCmd, "responder")}) {
            const QString name = QLatin1String(family.second);
            QObject::connect(m_im, family.first, m_im, [name](const QString &command, const QString &version) {
                const QJsonDocument parsed = QJsonDocument::fromJson(command.toUtf8());
                const QString line = parsed.isObject() ? compactJson(parsed.object()) : command;
                qInfo().noquote() << "lumora_member: " + name + " command received: " + line + " (version " +
                                         version + ")";
            });
        }
        m_im->open(QString());
        return m_im != nullptr;
    }

    void run(const QJsonObject &command)
    {
        const QString cmd = command.value("cmd").toString();
        const auto handler = handlers().constFind(cmd);
        m_result = QJsonObject();
        bool ok = handler != handlers().constEnd() && handler.value()(this, command);
        bool boardCommand = false;
        if (handler == handlers().constEnd()) {
            ok = m_board.run(command, &m_result, &boardCommand);
        }
        QJsonObject done{{"type", "done"}, {"id", command.value("id")}, {"ok", ok}};
        if (!m_result.isEmpty()) {
            done.insert(QStringLiteral("result"), m_result);
        }
        writeLine(done);
    }

private:
    using Handler = std::function<bool(Member *, const QJsonObject &)>;

    static bool boardCommand(const QJsonObject &c)
    {
        const QString kind = text(c, "kind");
        const QString to = text(c, "target");
        if (kind == QLatin1String("mouseEvent")) {
            ClassBoardCommands::sendMouseEvent(number(c, "type"), number(c, "x"), number(c, "y"), number(c, "w"),
                                               number(c, "h"), text(c, "name"), text(c, "uid"), to);
        } else if (kind == QLatin1String("changePreviewToFloat")) {
            ClassBoardCommands::sendChangePreviewToFloat(text(c, "actor"), number(c, "st"), c.value("muteAudio").toBool(),
                                                         to);
        } else if (kind == QLatin1String("changeFloatToPreview")) {
            ClassBoardCommands::sendChangeFloatToPreview(text(c, "actor"), number(c, "st"), c.value("muteAudio").toBool(),
                                                         to);
        } else if (kind == QLatin1String("floatPreviewGeometryChanged")) {
            ClassBoardCommands::sendFloatPreviewGeometryChanged(text(c, "actor"), number(c, "st"), number(c, "x"),
                                                                number(c, "y"), number(c, "w"), number(c, "h"),
                                                                number(c, "cw"), number(c, "ch"), to);
        } else if (kind == QLatin1String("floatPreviewLayoutMode")) {
            ClassBoardCommands::sendFloatPreviewLayoutMode(number(c, "mode"), text(c, "seats"), to);
        } else if (kind == QLatin1String("docSendMessage")) {
            ClassBoardCommands::sendDocSendMessage(text(c, "docID"), text(c, "msg"), text(c, "body"), to);
        } else {
            return false;
        }
        return true;
    }

    static bool docSessionCommand(const QJsonObject &c)
    {
        OnlineDocSession *doc = OnlineDocSession::instance();
        const QString kind = text(c, "kind");
        const QString id = text(c, "docID");
        const QString to = text(c, "target");
        if (kind == QLatin1String("gotoDocPage")) {
            doc->gotoDocPage(id, number(c, "pageIndex"), number(c, "stepIndex"), to);
        } else if (kind == QLatin1String("scrollPage")) {
            doc->scrollPage(id, number(c, "pageIndex"), c.value("rate").toDouble(), to);
        } else if (kind == QLatin1String("activateDoc")) {
            doc->activateDoc(id, to);
        } else if (kind == QLatin1String("updateDocGeometry")) {
            doc->updateDocGeometry(id, number(c, "fullScreen") != 0, number(c, "fixed") != 0,
                                   QRect(number(c, "x"), number(c, "y"), number(c, "w"), number(c, "h")),
                                   number(c, "cw"), to);
        } else if (kind == QLatin1String("updateAVDocControl")) {
            doc->updateAVDocControl(id, number(c, "playState"), number(c, "position"), to);
        } else if (kind == QLatin1String("requestAVDocProgress")) {
            doc->requestAVDocProgress(id, text(c, "from"), to);
        } else if (kind == QLatin1String("feedbackAVDocProgress")) {
            doc->feedbackAVDocProgress(id, number(c, "position"), text(c, "from"), to);
        } else if (kind == QLatin1String("requestDocSync")) {
            doc->requestDocSync(id, text(c, "aspects"), text(c, "from"), to);
        } else {
            return false;
        }
        return true;
    }

    static bool timerCommand(const QJsonObject &c)
    {
        TimerSession *timers = TimerSession::instance();
        const QString kind = text(c, "kind");
        const int index = number(c, "index");
        const QString to = text(c, "target");
        if (kind.isEmpty() || kind == QLatin1String("start")) {
            timers->sendStart(index, number(c, "seconds"), to);
        } else if (kind == QLatin1String("pause")) {
            timers->sendPause(index, to);
        } else if (kind == QLatin1String("continue")) {
            timers->sendContinue(index, to);
        } else if (kind == QLatin1String("close")) {
            timers->sendClose(index, to);
        } else if (kind == QLatin1String("reset")) {
            timers->sendReset(index, to);
        } else if (kind == QLatin1String("restart")) {
            timers->sendRestart(index, to);
        } else if (kind == QLatin1String("sync")) {
            timers->sendSync(index, number(c, "seconds"), text(c, "state"), to);
        } else {
            return false;
        }
        return true;
    }

    static QString text(const QJsonObject &c, const char *key) { return c.value(QLatin1String(key)).toString(); }
    static int number(const QJsonObject &c, const char *key) { return c.value(QLatin1String(key)).toInt(); }

    // The channel user and the class: {user, type, name, klass, category,
    // teacher, service, presence, token}. presence is the configuration
    // "streamSessionEnabledAfterJoinClass"; token is the user's access token,
    // "tok-<user>" when none is named.
    bool login(const QJsonObject &c)
    {
        ClientContext *context = ClientContext::instance();
        m_manager->reset();
        context->clearCurrentClass();
        context->setCurrentUser(
            compactJson({{"id", text(c, "user")},
                         {"type", text(c, "type")},
                         {"name", text(c, "name")},
                         {"token", c.contains("token") ? text(c, "token") : QString("tok-" + text(c, "user"))},
                         {"avatar", "http://a/x.png"}}));
        context->setCurrentClass(compactJson({{"id", text(c, "klass")},
                                          {"title", "Maths"},
                                          {"category", text(c, "category")},
                                          {"status", c.contains("status") ? number(c, "status") : 1},
                                          {"teacherId", text(c, "teacher")}}));
        if (!context->currentUser() || !context->currentClass()) {
            return false;
        }
        context->setConfigParam(QStringLiteral("streamSessionEnabledAfterJoinClass"),
                                c.value("presence").toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        context->setStreamService(text(c, "service"));
        m_manager->enterRoom();
        return waitForSignal(m_manager, &MsgChannelManager::streamLogInSuccess, 20000) && m_manager->isInRoom();
    }

    // The teacher's dice: the class's dice manager opens, rolls and closes.
    bool dice(const QJsonObject &c)
    {
        if (!m_dice) {
            m_dice = std::make_unique<DiceDialogManager>();
        }
        const QString kind = text(c, "kind");
        if (kind == QLatin1String("open")) {
            m_dice->onClickDice();
        } else if (kind == QLatin1String("start")) {
            m_dice->slot_onDiceNumberChanged(number(c, "number"));
        } else if (kind == QLatin1String("close")) {
            m_dice->reset();
        } else {
            return false;
        }
        return true;
    }

    // The teacher's reward through the class's controller and the member's
    // business server.
    bool reward(const QJsonObject &c)
    {
        ClientContext *context = ClientContext::instance();
        const QSharedPointer<ClassReward> controller = context->classReward();
        const ClassEntry *entry = context->currentClass();
        if (!controller || !entry) {
            return false;
        }
        const QString path = QStringLiteral("/kestrel/lesson/") + entry->lessonId() + QStringLiteral("/new/award");
        m_business.setReply(QStringLiteral("POST"), path,
                            HttpFakeReply::json(QJsonDocument(QJsonObject{{"status", 1}, {"data", c.value("data")}})
                                                    .toJson(QJsonDocument::Compact)));
        QStringList ids;
        for (const QJsonValue &id : c.value("ids").toArray()) {
            ids << id.toString();
        }
        bool fired = false;
        QEventLoop loop;
        const auto heard = QObject::connect(controller.data(), &ClassReward::onRewardFired, &loop, [&] {
            fired = true;
            loop.quit();
        });
        const auto failed = QObject::connect(controller.data(), &ClassReward::onSendRewardFailed, &loop, &QEventLoop::quit);
        const int from = m_business.requestCount();
        const int code = controller->sendReward(ids, c.value("count").toInt(1), c.value("all").toBool());
        if (code == ClassReward::NoError) {
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QObject::disconnect(heard);
        QObject::disconnect(failed);
        QJsonObject request;
        for (int i = from; i < m_business.requestCount(); ++i) {
            const HttpFakeRequest sent = m_business.request(i);
            if (sent.path == path) {
                request = {{"path", sent.path},
                           {"target_id", QString::fromUtf8(sent.part("target_id"))},
                           {"award_num", QString::fromUtf8(sent.part("award_num"))}};
            }
        }
        m_result = {{"code", code}, {"fired", fired}, {"request", request}};
        return true;
    }

    // The member's chat view on the page, logged in to the class's chat room.
    bool openChat(const QString &url)
    {
        m_chat = std::make_unique<ChatWebView>();
        m_chat->setWaits(2000, 0, 500);
        const std::shared_ptr<ChatwebChannel> channel = m_chat->chatChannel();
        QEventLoop loop;
        bool loggedIn = false;
        QObject::connect(channel.get(), &ChatwebChannel::chatLogInSuccess, &loop, [&] {
            loggedIn = true;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        m_chat->loadChatPage(url);
        if (!loggedIn) {
            loop.exec();
        }
        return loggedIn;
    }

    // A teacher's online test page with its bridge; false when it does not load.
    bool openOnlineTestPage(const QString &url, const QString &answerUrl)
    {
        ClientContext::instance()->setConfigParam(QStringLiteral("onlinetestAnswerUrl"), answerUrl);
        m_testBridge.reset();
        m_testView = std::make_unique<QWebView>();
        m_testBridge = std::make_unique<WebOnlineTestAdapter>(m_onlineTest.get(), m_testView.get(),
                                                              QStringLiteral("webAdapter"));
        m_testBridge->loadUrl(url);
        return waitForSignal(m_testView.get(), &QWebView::loadFinished, 20000);
    }

    // The registry's state of a member, as the class model keeps it.
    bool readState(const QString &userId)
    {
        const UserState *state = UserManager::instance()->getUserState(userId);
        m_result = {{"handup", state->isHandUp()},
                    {"authorized", state->isAuthorized()},
                    {"docMode", state->docMode()},
                    {"requestedAuthorized", state->requestedAuthorized()},
                    {"starCount", state->starCount()}};
        return true;
    }

    // The report requests of that option ("opt") this member's report fake
    // recorded so far, as their decoded queries.
    bool readReports(const QString &opt)
    {
        if (!m_reports->settle()) {
            return false;
        }
        QJsonArray reports;
        for (const HttpFakeRequest &request : m_reports->requestsWithOpt(opt)) {
            QJsonObject query;
            for (const auto &item : request.query.queryItems(QUrl::FullyDecoded)) {
                query.insert(item.first, item.second);
            }
            reports.append(query);
        }
        m_result = {{"reports", reports}};
        return true;
    }

    static bool sync(const QJsonObject &c)
    {
        UserState *state = UserManager::instance()->getUserState(text(c, "userId"));
        const QString form = text(c, "form");
        if (form == QLatin1String("authorize")) {
            state->syncAuthorize(text(c, "target"));
        } else if (form == QLatin1String("stars")) {
            state->syncStarCount(text(c, "target"));
        } else if (form == QLatin1String("state")) {
            state->syncState(text(c, "target"));
        } else {
            return false;
        }
        return true;
    }

    // The member's devices and the remote device check: {"op": ...}.
    //   start       the vm service on the VedraMedia stand-in (a second camera
    //               "camera-1" named "Caméra «2»"), the device check session
    //               started ("timeoutMs" shortens its wait), the class room
    //   addUser     {user, type}: a member this client's registry knows
    //   request     {target}; accept {target, type}; reject {target}; close;
    //               stop; restart (stop, then start afresh)
    //   send        {command, target}: a raw device-check command
    //   mute        {kind: "audio"|"video", muted, userId} on the own controller
    //   remote      {action: setCamera|refresh|changeType|volume|retest|unmute, device, value}
    //   verdict     {type, result}; retestLocal {type}: the student's dialog
    //   read        the controllers' state
    bool devices(const QJsonObject &c)
    {
        const QString op = text(c, "op");
        ClientContext *context = ClientContext::instance();
        DeviceController *own = context->classController() ? context->classController()->deviceController() : nullptr;
        RemoteDeviceCheckSession *checks = RemoteDeviceCheckSession::instance();
        if (op == QLatin1String("start")) {
            StreamContextSignal::registerMetaTypes();
            context->setConfigParam(QStringLiteral("streamServerUrl"), QStringLiteral("rtmp://127.0.0.1/live"));
            VedraMediaSdk::Test::reset();
            VedraMediaSdk::Test::plugDevice(1, "camera-1", "Caméra «2»");
            VmStreamContext::initialize();
            auto *vm = qobject_cast<VmStreamContext *>(StreamContext::current());
            if (!vm || !own) {
                return false;
            }
            vm->onEnterRoom(QStringLiteral("room"));
            // As a client whose sending was enabled after entering its room.
            StreamSession::current()->resendStreamState(true);
            for (auto &line : relaySignals(StreamSession::current(), StreamSession::staticMetaObject)) {
                m_lines.push_back(std::move(line));
            }
            RemoteDeviceCheckSession::initialize();
            checks = RemoteDeviceCheckSession::instance();
            checks->onStreamContextInitialized();
            if (c.contains("timeoutMs")) {
                checks->setRequestTimeoutMs(number(c, "timeoutMs"));
            }
            checks->start();
            for (auto &line : relaySignals(checks, RemoteDeviceCheckSession::staticMetaObject)) {
                m_lines.push_back(std::move(line));
            }
            for (auto &line : relaySignals(own, DeviceController::staticMetaObject)) {
                m_lines.push_back(std::move(line));
            }
            QObject::connect(checks, &RemoteDeviceCheckSession::signal_deviceCheckAccept, checks, [this, checks] {
                if (RemoteDeviceController *remote = checks->remoteDeviceController()) {
                    for (auto &line : relaySignals(remote, RemoteDeviceController::staticMetaObject)) {
                        m_lines.push_back(std::move(line));
                    }
                    for (auto &line : relaySignals(remote, DeviceController::staticMetaObject)) {
                        m_lines.push_back(std::move(line));
                    }
                }
            });
            own->refreshDevices();
            own->setInClassRoom(true);
            return true;
        }
        if (!checks || !own) {
            return false;
        }
        if (op == QLatin1String("addUser")) {
            return UserManager::instance()->addUser(compactJson(
                       {{"id", text(c, "user")}, {"name", text(c, "user")}, {"type", text(c, "type")}})) != nullptr;
        }
        if (op == QLatin1String("request")) {
            return checks->requestCheckDevices(text(c, "target"));
        }
        if (op == QLatin1String("accept")) {
            checks->acceptCheckDevices(text(c, "target"), text(c, "type"));
            if (AssistantDeviceCheckController *executor = checks->assistantController()) {
                for (auto &line : relaySignals(executor, AssistantDeviceCheckController::staticMetaObject)) {
                    m_lines.push_back(std::move(line));
                }
            }
            return checks->assistantController() != nullptr;
        }
        if (op == QLatin1String("reject")) {
            checks->rejectCheckDevices(text(c, "target"));
            return true;
        }
        if (op == QLatin1String("close")) {
            checks->closeCheckDevices();
            return true;
        }
        if (op == QLatin1String("stop")) {
            checks->stop();
            return true;
        }
        if (op == QLatin1String("restart")) {
            checks->stop();
            checks->start();
            return true;
        }
        if (op == QLatin1String("send")) {
            StreamSession::current()->sendDeviceCheckCommand(text(c, "command"), text(c, "target"));
            return true;
        }
        if (op == QLatin1String("mute")) {
            if (text(c, "kind") == QLatin1String("video")) {
                own->muteVideo(c.value("muted").toBool(), text(c, "userId"));
            } else {
                own->setAudioMuted(c.value("muted").toBool(), text(c, "userId"));
            }
            return true;
        }
        if (op == QLatin1String("verdict") || op == QLatin1String("retestLocal")) {
            AssistantDeviceCheckController *executor = checks->assistantController();
            if (!executor) {
                return false;
            }
            op == QLatin1String("verdict") ? executor->sendTestResult(number(c, "type"), number(c, "result"))
                                           : executor->sendRetest(number(c, "type"));
            return true;
        }
        RemoteDeviceController *remote = checks->remoteDeviceController();
        if (op == QLatin1String("remote")) {
            if (!remote) {
                return false;
            }
            const QString action = text(c, "action");
            if (action == QLatin1String("setCamera")) {
                remote->setCurrentCamera(text(c, "device"));
            } else if (action == QLatin1String("refresh")) {
                remote->refreshDevices();
            } else if (action == QLatin1String("changeType")) {
                remote->changeCheckType(number(c, "value"));
            } else if (action == QLatin1String("volume")) {
                remote->changeSpeakerVolume(number(c, "value"));
            } else if (action == QLatin1String("retest")) {
                remote->retestDevice(number(c, "value"));
            } else if (action == QLatin1String("unmute")) {
                remote->setAudioMuted(false, QString());
            } else {
                return false;
            }
            return true;
        }
        if (op == QLatin1String("read")) {
            m_result = {
                {"camera", own->currentCameraId()},
                {"microphone", own->currentMicrophoneId()},
                {"micOff", own->isAudioMuted(QString())},
                {"checkedBy", checks->assistantController() ? checks->assistantController()->assistantId() : QString()},
                {"pending", checks->pendingPeerId()}};
            if (!text(c, "userId").isEmpty()) {
                m_result.insert(QStringLiteral("userAudioMuted"), own->isAudioMuted(text(c, "userId")));
                const User *known = UserManager::instance()->findUser(text(c, "userId"));
                m_result.insert(QStringLiteral("userType"), known ? known->type() : QString());
                m_result.insert(QStringLiteral("userMicState"), own->microphoneState(text(c, "userId")));
            }
            if (remote) {
                QJsonObject view{{"user", remote->remoteUserId()},
                                 {"cameraIds", QJsonArray::fromStringList(remote->cameraIds())},
                                 {"cameraNames", QJsonArray::fromStringList(remote->cameraNames(remote->cameraIds()))},
                                 {"camera", remote->currentCameraId()},
                                 {"micOff", remote->isAudioMuted(QString())},
                                 {"speakerVolume", remote->remoteSpeakerVolume()},
                                 {"cameraResult", remote->testResult(remote->currentCameraId())}};
                m_result.insert(QStringLiteral("remote"), view);
            }
            return true;
        }
        return false;
    }

    static const QHash<QString, Handler> &handlers()
    {
        static const QHash<QString, Handler> table = {
            {"login", [](Member *m, const QJsonObject &c) { return m->login(c); }},
            {"reward", [](Member *m, const QJsonObject &c) { return m->reward(c); }},
            {"join",
             [](Member *m, const QJsonObject &c) {
                 return m->m_im->join(text(c, "actorId"), text(c, "actorName"), text(c, "actorType"), text(c, "appId"),
                                      text(c, "roomId"));
             }},
            {"start",
             [](Member *m, const QJsonObject &) {
                 m->m_im->startSession();
                 return true;
             }},
            {"enableSend",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->enableSend(c.value("on").toBool());
                 return true;
             }},
            {"rejoin", [](Member *m, const QJsonObject &c) { return m->m_im->rejoin(text(c, "target")); }},
            {"leave",
             [](Member *m, const QJsonObject &) {
                 m->m_im->leave();
                 return true;
             }},
            {"setScribbleColor",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->setScribbleColor(text(c, "target"), QRgb(c.value("color").toDouble()));
                 return true;
             }},
            {"setSlideVisible",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->setSlideVisible(c.value("visible").toBool());
                 return true;
             }},
            {"onlineTest",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->sendOnlineTestCmd(compactJson(c.value("command").toObject()), text(c, "target"));
                 return true;
             }},
            {"message",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->sendMessage(text(c, "text"), text(c, "target"));
                 return true;
             }},
            {"raw",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->sendToUser(text(c, "text"), text(c, "target"), true);
                 return true;
             }},
            {"userState",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->sendUserState(text(c, "actorId"), compactJson(c.value("states").toObject()), text(c, "target"));
                 return true;
             }},
            {"workingspace",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->sendWorkingsapce(number(c, "width"), number(c, "height"));
                 return true;
             }},
            // A student's answer to the running online test {answer}, as its
            // answer page reports it; fails without a running test.
            {"onlineTestReport",
             [](Member *m, const QJsonObject &c) {
                 if (m->m_onlineTest->currentTestId() == -1)
                     return false;
                 m->m_onlineTest->reportOnlineTest(text(c, "answer"));
                 return true;
             }},
            {"onlineTestPage",
             [](Member *m, const QJsonObject &c) { return m->openOnlineTestPage(text(c, "url"), text(c, "answerUrl")); }},
            {"signIn",
             [](Member *m, const QJsonObject &c) {
                 m->m_im->sendLargeClassSignIn(text(c, "teacherId"), text(c, "signInId"), number(c, "duration"));
                 return true;
             }},
            // A timer command of the timer session by "kind" (start when none):
            // pause, continue, close, reset, restart, or sync with its "state".
            {"timer", [](Member *, const QJsonObject &c) { return timerCommand(c); }},
            {"responder",
             [](Member *, const QJsonObject &c) {
                 ResponderSession::instance()->sendStart(number(c, "index"), number(c, "seconds"), text(c, "target"));
                 return true;
             }},
            {"dice", [](Member *m, const QJsonObject &c) { return m->dice(c); }},
            {"responderAnswer",
             [](Member *, const QJsonObject &c) {
                 const ClassEntry *entry = ClientContext::instance()->currentClass();
                 if (!entry) {
                     return false;
                 }
                 const QString target = c.contains("target") ? text(c, "target") : entry->teacherId();
                 ResponderSession::instance()->sendAnswer(number(c, "contest"), target);
                 return true;
             }},
            // The teacher's side of a contest for a member that runs no
            // responder window: the result {contest, winnerId, winnerName,
            // usetime} goes to the room.
            {"responderResult",
             [](Member *, const QJsonObject &c) {
                 ResponderSession::instance()->sendResult(number(c, "contest"), text(c, "winnerId"),
                                                          text(c, "winnerName"), text(c, "usetime"), QString());
                 return true;
             }},
            // The teacher's online test {url, args}: the class's controller
            // starts it with that answer page, as the teacher's test page does.
            {"onlineTestStart",
             [](Member *m, const QJsonObject &c) {
                 ClientContext::instance()->setConfigParam(QStringLiteral("onlinetestAnswerUrl"), text(c, "url"));
                 return m->m_onlineTest->startOnlineTest(compactJson(c.value("args").toObject()), QString()) != -1;
             }},
            {"syncRequest",
             [](Member *, const QJsonObject &c) {
                 TimerSession::instance()->requestSync(text(c, "target"));
                 return true;
             }},
            {"openDoc",
             [](Member *, const QJsonObject &c) {
                 QStringList backups;
                 for (const QJsonValue &url : c.value("backupUrls").toArray()) {
                     backups << url.toString();
                 }
                 OnlineDocSession::instance()->openDoc(text(c, "docId"), number(c, "docType"), text(c, "docUrl"),
                                                       text(c, "docName"), backups, text(c, "target"));
                 return true;
             }},
            {"removeDoc",
             [](Member *, const QJsonObject &c) {
                 OnlineDocSession::instance()->removeDoc(text(c, "docId"), text(c, "target"));
                 return true;
             }},
            // The class-board commands built outside the online-doc session, by "kind".
            {"boardCmd", [](Member *, const QJsonObject &c) { return boardCommand(c); }},
            // The online-doc session's other builders, by "kind".
            {"docSession", [](Member *, const QJsonObject &c) { return docSessionCommand(c); }},
            {"addStream",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->addStream(text(c, "url"), number(c, "streamType"), number(c, "playMode"));
                 return true;
             }},
            {"changeStream",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->changeStream(text(c, "url"), number(c, "streamType"), number(c, "playMode"));
                 return true;
             }},
            {"removeStream",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->removeStream(text(c, "url"));
                 return true;
             }},
            // The teacher's co-hosting: the large class's mixed stream and the invitation.
            {"addLargeClassStream",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->addLargeClassStream(text(c, "url"), text(c, "screenUrl"), text(c, "teacherUrl"),
                                                  text(c, "h5Url"));
                 return true;
             }},
            {"authorizeStream",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->authorizeStream(text(c, "actorId"), number(c, "streamType"), c.value("prompt").toBool(),
                                              text(c, "target"));
                 return true;
             }},
            {"enableTalk",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->enableTalk(c.value("enabled").toBool(), text(c, "target"));
                 return true;
             }},
            {"updateStreamDeviceStatus",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->updateStreamDeviceStatus(text(c, "url"), number(c, "streamType"), number(c, "status"));
                 return true;
             }},
            // The class model: the registry's states and the commands they send.
            {"handup",
             [](Member *, const QJsonObject &c) {
                 UserState *own = UserManager::instance()->currentUserState();
                 if (own) {
                     own->setHandup(c.value("up").toBool());
                 }
                 return own != nullptr;
             }},
            // Answers with the member's state right after the call.
            {"authorize",
             [](Member *m, const QJsonObject &c) {
                 UserManager::instance()
                     ->getUserState(text(c, "userId"))
                     ->setAuthorized(c.value("authorized").toBool(), c.value("docMode").toBool(),
                                     c.value("needAck").toBool());
                 return m->readState(text(c, "userId"));
             }},
            // Forgets every member and state, as leaving a class room does.
            {"clearUsers",
             [](Member *, const QJsonObject &) {
                 UserManager::instance()->clear();
                 return true;
             }},
            {"setStars",
             [](Member *, const QJsonObject &c) {
                 UserState *state = UserManager::instance()->getUserState(text(c, "userId"));
                 state->onRewardChanged(state->userId(), 0, number(c, "count"));
                 return true;
             }},
            {"sync", [](Member *, const QJsonObject &c) { return sync(c); }},
            {"reportScribbleAuth",
             [](Member *, const QJsonObject &c) {
                 reportScribbleAuth(c.value("authorize").toBool(), text(c, "userId"));
                 return true;
             }},
            {"state", [](Member *m, const QJsonObject &c) { return m->readState(text(c, "userId")); }},
            {"reports", [](Member *m, const QJsonObject &c) { return m->readReports(text(c, "opt")); }},
            {"devices", [](Member *m, const QJsonObject &c) { return m->devices(c); }},
            // An interactive lesson's teacher (login with category "IBL"):
            // the students of "students" are in the room and form teams of "size".
            {"iblTeams",
             [](Member *m, const QJsonObject &c) {
                 ClientContext *context = ClientContext::instance();
                 auto *ibl = qobject_cast<IBLPluginContext *>(context->pluginContext());
                 if (!ibl) {
                     return false;
                 }
                 m->m_iblBoard = std::make_unique<PlainBoard>();
                 ibl->setTeacherClassBoard(m->m_iblBoard.get());
                 ibl->joinClassRoom(context->currentClass());
                 QVector<OnlineMemberItem> members;
                 for (const QJsonValue &id : c.value("students").toArray()) {
                     OnlineMemberItem item;
                     item.uid = id.toString();
                     item.username = id.toString();
                     members.append(item);
                 }
                 ibl->onRecvOnlineMembers(members);
                 ibl->teacherClassBoard()->groupStudents(number(c, "size"));
                 return true;
             }},
            {"chatPage", [](Member *m, const QJsonObject &c) { return m->openChat(text(c, "url")); }},
            {"chat",
             [](Member *m, const QJsonObject &c) {
                 if (!m->m_chat) {
                     return false;
                 }
                 m->m_chat->chatChannel()->onSendMessage(utility::escapeJsString(text(c, "text")), true);
                 return true;
             }},
            // A class notice ("start" or "end") of the current class, as the teacher's board sends it.
            {"classNotice",
             [](Member *m, const QJsonObject &c) {
                 ClientContext *context = ClientContext::instance();
                 const ClassEntry *entry = context->currentClass();
                 const QString user = context->currentUser() ? context->currentUser()->id() : QString();
                 if (!entry) {
                     return false;
                 }
                 if (text(c, "notice") == QLatin1String("start")) {
                     m->m_manager->sendStartClassMsg(context->appId(), entry->lessonId(), QStringLiteral("4"),
                                                     entry->title(), user);
                 } else {
                     m->m_manager->sendEndClassMsg(context->appId(), entry->lessonId(), user);
                 }
                 return true;
             }},
            // The current class's status and stream service, how many member
            // states the registry keeps, this process's resident memory, and
            // the longest hold of its event loop since the last "classState"
            // (in ms passed and in ms of the loop's own CPU time; 0 at the
            // first, which starts the watch: its 5 ms timer runs only in a
            // member asked for it).
            {"classState",
             [](Member *m, const QJsonObject &) {
                 ClientContext *context = ClientContext::instance();
                 if (!m->m_holds) {
                     m->m_holds = std::make_unique<EventLoopHoldWatch>();
                 }
                 m->m_result = {{"status", context->currentClass() ? context->currentClass()->status() : -1},
                                {"service", context->streamService()},
                                {"states", UserManager::instance()->stateCount()},
                                {"rssKb", double(residentMemoryKb())},
                                {"holdMs", double(m->m_holds->longestMs())},
                                {"holdCpuMs", double(m->m_holds->longestCpuMs())}};
                 m->m_holds->restart();
                 return true;
             }},
            {"muteAudio",
             [](Member *m, const QJsonObject &c) {
                 m->m_stream->sendRemoteAudio(text(c, "actorId"), c.value("muted").toBool());
                 return true;
             }},
        };
        return table;
    }

    QString m_serverUrl;
    HttpFake m_business;
    std::unique_ptr<ReportServerFixture> m_reports;
    QWebView m_view;
    MsgChannelManager *m_manager = nullptr;
    DefaultImSession *m_im = nullptr;
    DefaultStreamSession *m_stream = nullptr;
    std::vector<std::unique_ptr<SignalLine>> m_lines;
    std::unique_ptr<WebOnlineTest> m_onlineTest;
    // The teacher's test page; the bridge, declared after the view, goes
    // first: it refers to the view.
    std::unique_ptr<QWebView> m_testView;
    std::unique_ptr<WebOnlineTestAdapter> m_testBridge;
    QJsonObject m_result;
    BoardMember m_board;
    std::unique_ptr<PlainBoard> m_iblBoard;
    std::unique_ptr<ChatWebView> m_chat;
    std::unique_ptr<DiceDialogManager> m_dice;
    std::unique_ptr<EventLoopHoldWatch> m_holds;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A member has no main window: the tool windows it opens and closes
    // (the teacher's dice) are not the last that keeps it running.
    app.setQuitOnLastWindowClosed(false);
    if (app.arguments().size() < 2) {
        std::fprintf(stderr, "usage: lumora_member <signalling server url>\n");
        return 2;
    }
    Member member(app.arguments().at(1));
    if (!member.setUp()) {
        std::fprintf(stderr, "lumora_member: set-up failed\n");
        return 1;
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (size <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, int(size));
        int end;
        // A command may run the event loop; the next one waits for its "done".
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            member.run(QJsonDocument::fromJson(line).object());
        }
    });
    writeLine({{"type", "ready"}});
    return app.exec();
}
