/*
 * Runs the Node programs behind the signalling tests and talks to them over standard input and
 * output. A command is written as one JSON line with an id, and the caller spins the event loop
 * until the line that completes it comes back. Other output is buffered raw and turned into
 * records when a test asks for them. The server fixture adds an HTTP identity service that answers
 * from the shared account book, and it must be listening before the Node server is launched with
 * its address. The peer enrols its user in that same book before authenticating, which is how the
 * server comes to accept it.
 */
#include "signallingserver.h"

#include "httpfake.h"
#include "signallingaccounts.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>

#ifndef LUMORA_SIGNALLING_DIR
#error "LUMORA_SIGNALLING_DIR must name tests/support/signalling"
#endif

namespace {

constexpr int commandTimeoutMs = 15000;

// Runs the event loop until the predicate holds or the time is up.
template<typename Predicate> bool spinUntil(Predicate done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The predicate is tested before the deadline, so a condition that already holds returns true
    // at once without running any events.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        // Wakes the loop every 10 ms to test again. Meanwhile process output, timers and the
        // client under test on this thread keep running, so slots can fire inside the wait.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

NodeLineProgram::NodeLineProgram(const QString &script, const QStringList &arguments)
    : m_script(script)
    , m_arguments(arguments)
{
    m_process.setWorkingDirectory(QStringLiteral(LUMORA_SIGNALLING_DIR));
    // The program's error output goes to the test's own, which leaves standard output to the JSON
    // lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &NodeLineProgram::readLines);
}

NodeLineProgram::~NodeLineProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing standard input ends the program; kill it if it lingers.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool NodeLineProgram::start(const QString &readyType)
{
    m_process.start(QStringLiteral("node"), QStringList{m_script} + m_arguments);
    if (!m_process.waitForStarted(10000)) {
        qWarning("NodeLineProgram: node did not start");
        return false;
    }
    // A started process is not yet a usable one: only its ready record shows that it can take
    // commands.
    return waitFor(readyType, QString(), 1, commandTimeoutMs);
}

QJsonObject NodeLineProgram::command(QJsonObject command)
{
    // Ids start at 1 because a missing "id" reads as 0, so the emptied m_lastDone below can never
    // pass for an answer.
    const int id = m_nextId++;
    command.insert(QStringLiteral("id"), id);
    m_lastDone = QJsonObject();
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    // Only the latest "done" line is kept, so commands must be sent one after another, not from a
    // slot that runs during this wait.
    if (!spinUntil([&] { return m_lastDone.value(QStringLiteral("id")).toInt() == id; }, commandTimeoutMs)) {
        qWarning("NodeLineProgram: no answer to a command");
        return QJsonObject();
    }
    return m_lastDone;
}

QList<SignallingRecord> NodeLineProgram::records() const
{
    // Records lag behind the output until they are asked for, so each reader parses first. The
    // buffers are mutable to allow this in a const method.
    parseLines();
    return m_records;
}

QList<SignallingRecord> NodeLineProgram::records(const QString &type, const QString &name) const
{
    parseLines();
    QList<SignallingRecord> found;
    for (const SignallingRecord &record : qAsConst(m_records)) {
        // An empty name matches records of any name.
        if (record.type == type && (name.isEmpty() || record.name == name)) {
            found.append(record);
        }
    }
    return found;
}

int NodeLineProgram::count(const QString &type, const QString &name) const
{
    return records(type, name).size();
}

bool NodeLineProgram::waitFor(const QString &type, const QString &name, int n, int timeoutMs)
{
    return spinUntil([&] { return count(type, name) >= n; }, timeoutMs);
}

void NodeLineProgram::clearRecords()
{
    // Unparsed lines have to go too, or they would show up as records at the next read. A line
    // still incomplete in m_pending survives and becomes a record once its end arrives.
    m_unread.clear();
    m_records.clear();
}

void NodeLineProgram::readLines()
{
    // Complete lines are kept as they came; only a command's "done" line (the
    // programs write "type" first) is read now.
    m_pending += m_process.readAllStandardOutput();
    // The length up to and including the last line break. With "ab\ncd" it is 3, and "cd" waits
    // for more output; with no line break, -1 + 1 gives 0.
    const int complete = m_pending.lastIndexOf('\n') + 1;
    if (complete == 0) {
        return;
    }
    const QByteArray done = R"({"type":"done")";
    for (int at = m_pending.indexOf(done); at >= 0 && at < complete; at = m_pending.indexOf(done, at + 1)) {
        // Counts only at the start of a line, so the same text nested inside another record's
        // payload is not taken for an answer.
        if (at == 0 || m_pending.at(at - 1) == '\n') {
            m_lastDone = QJsonDocument::fromJson(m_pending.mid(at, m_pending.indexOf('\n', at) - at)).object();
        }
    }
    // "done" lines are passed on with the rest; parseLines() drops them.
    m_unread += m_pending.left(complete);
    m_pending.remove(0, complete);
}

void NodeLineProgram::parseLines() const
{
    // Each round takes the text between start and the next line break. For "ab\ncd\n" that is 0 to
    // 2, then 3 to 5, and the search from 6 fails and ends the loop. The buffer holds only
    // complete lines, so nothing is lost when it is cleared afterwards.
    for (int start = 0, end; (end = m_unread.indexOf('\n', start)) >= 0; start = end + 1) {
        const QJsonObject object = QJsonDocument::fromJson(m_unread.mid(start, end - start)).object();
        const QString type = object.value(QStringLiteral("type")).toString();
        // A line that is not a JSON object parses to an empty one and is skipped.
        if (object.isEmpty() || type == QLatin1String("done")) {
            continue;
        }
        SignallingRecord record;
        record.type = type;
        record.name = object.value(QStringLiteral("name")).toString();
        record.userid = object.value(QStringLiteral("userid")).toString();
        record.payload = object.value(QStringLiteral("payload"));
        // Read as a double because a time in milliseconds can exceed the range of toInt().
        record.time = static_cast<qint64>(object.value(QStringLiteral("time")).toDouble());
        record.raw = object;
        m_records.append(record);
    }
    m_unread.clear();
}

// ---- SignallingServer -------------------------------------------------------

SignallingServer::SignallingServer()
    : SignallingServer(Options())
{}

// The base class receives the ping settings here; the identity address follows in start(), once
// that service runs.
SignallingServer::SignallingServer(const Options &options)
    : NodeLineProgram(QStringLiteral("server.js"),
                      {QStringLiteral("--ping-interval"), QString::number(options.pingIntervalMs),
                       QStringLiteral("--ping-timeout"), QString::number(options.pingTimeoutMs)})
    , m_identity(std::make_unique<HttpFake>())
{}

// Defined here because the header only declares HttpFake, and the unique_ptr needs the complete
// type to delete it.
SignallingServer::~SignallingServer() = default;

namespace {

// The identity service's answer for a member the book knows with that
// credential: the business server's envelope with the member's id and role.
HttpFakeReply identityAnswer(const HttpFakeRequest &request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QString userid = form.queryItemValue(QStringLiteral("userid"), QUrl::FullyDecoded);
    QString credential = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // The token takes precedence; a class code is tried only when the token is absent or empty.
    if (credential.isEmpty()) {
        credential = form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }
    const QString role = SignallingAccounts::roleOf(userid, credential);
    // A wrong path, an unknown user and a wrong credential all get the same 401 answer.
    if (request.path != QLatin1String("/im/identity") || role.isEmpty()) {
        return HttpFakeReply::json(R"({"status":0,"message":"unknown member"})", 401);
    }
    const QJsonObject answer{
        {"status", 1}, {"message", "ok"}, {"data", QJsonObject{{"userid", userid}, {"role", role}}}};
    return HttpFakeReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

} // namespace

bool SignallingServer::start()
{
    if (!m_identity->start()) {
        qWarning("SignallingServer: the identity service did not start");
        return false;
    }
    // Plain form fields and the book: the answer is decided on the service's thread.
    m_identity->setHandler(identityAnswer);
    appendArguments({QStringLiteral("--verify-url"), m_identity->baseUrl() + QStringLiteral("/im/identity")});
    if (!NodeLineProgram::start(QStringLiteral("listening"))) {
        return false;
    }
    // The first record exists because start() has just waited for it. The port is taken from raw,
    // as it is not among the fields copied into a record.
    m_port = static_cast<quint16>(
        records(QStringLiteral("listening")).constFirst().raw.value(QStringLiteral("port")).toInt());
    return m_port > 0;
}

QString SignallingServer::url() const
{
    // The closing slash matters: SignallingPeer::connectTo() appends "control" directly to this
    // address.
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

void SignallingServer::verifyWith(const QString &identityUrl)
{
    // Like the other hooks below, this returns after the program confirmed the command or the wait
    // timed out, so a confirmed change is in place before the test's next step. The result is not
    // passed on.
    command({{"cmd", "verifier"}, {"url", identityUrl}});
}

void SignallingServer::refuseAuth(int count, const QString &userid, bool onReconnect)
{
    command({{"cmd", "refuseAuth"}, {"count", count}, {"userid", userid}, {"onReconnect", onReconnect}});
}

void SignallingServer::scriptJoinAck(int code, int delayMs, bool never, int count)
{
    command({{"cmd", "joinAck"}, {"code", code}, {"delayMs", delayMs}, {"never", never}, {"count", count}});
}

void SignallingServer::scriptStreamAck(int index, const QString &mode, int times)
{
    command({{"cmd", "streamAck"}, {"index", index}, {"mode", mode}, {"times", times}});
}

void SignallingServer::closeTransport(const QString &userid)
{
    command({{"cmd", "closeTransport"}, {"userid", userid}});
}

void SignallingServer::disconnectNamespace(const QString &userid)
{
    command({{"cmd", "disconnect"}, {"userid", userid}});
}

void SignallingServer::push(const QString &event, const QJsonValue &payload, const QString &userid, const QString &room)
{
    // An empty userid or room is sent as an empty string, and the program chooses the target from
    // them.
    command({{"cmd", "push"}, {"event", event}, {"payload", payload}, {"userid", userid}, {"room", room}});
}

QString SignallingServer::sendAs(const QJsonObject &from, const QString &room, const QJsonObject &msg)
{
    // The uuid comes from the "done" line, so it is empty if the command timed out.
    return command({{"cmd", "send"}, {"from", from}, {"room", room}, {"msg", msg}})
        .value(QStringLiteral("uuid"))
        .toString();
}

void SignallingServer::scriptHistory(int code, const QJsonArray &list)
{
    command({{"cmd", "history"}, {"code", code}, {"list", list}});
}

void SignallingServer::scriptCache(int code, const QJsonArray &cached, const QJsonArray &live)
{
    command({{"cmd", "cache"}, {"code", code}, {"cached", cached}, {"live", live}});
}

void SignallingServer::scriptMembers(const QJsonArray &replies)
{
    command({{"cmd", "members"}, {"replies", replies}});
}

// ---- SignallingPeer ---------------------------------------------------------

SignallingPeer::SignallingPeer()
    : NodeLineProgram(QStringLiteral("peer.js"))
{}

bool SignallingPeer::start()
{
    return NodeLineProgram::start(QStringLiteral("ready"));
}

bool SignallingPeer::connectTo(const QString &serverUrl)
{
    command({{"cmd", "connect"}, {"url", QString(serverUrl + QStringLiteral("control"))}});
    // The "done" line only completes the command; the connection itself is a separate record. Any
    // "connect" record since the last clearRecords() satisfies this wait.
    return waitFor(QStringLiteral("connect"), QString());
}

void SignallingPeer::emitEvent(const QString &name, const QJsonValue &payload)
{
    command({{"cmd", "emit"}, {"name", name}, {"payload", payload}});
}

void SignallingPeer::close()
{
    command({{"cmd", "close"}});
}

void SignallingPeer::flood(const QJsonObject &payload, int count, int rate)
{
    command({{"cmd", "flood"}, {"payload", payload}, {"count", count}, {"rate", rate}});
}

QJsonObject SignallingPeer::enter(const QString &userid, const QString &role, const QString &room)
{
    const QString token = QStringLiteral("tok-") + userid;
    // Enrolled before the authentication is sent, since the identity service looks the token up
    // while the server is verifying it. User "42" gets "tok-42".
    SignallingAccounts::enrol(userid, role, token);
    // The server answers every authentication, with "authenticated" or "unauthenticated".
    const auto answers = [this] {
        QList<SignallingRecord> found;
        for (const SignallingRecord &record : records(QStringLiteral("recv"))) {
            if (record.name == QLatin1String("authenticated") || record.name == QLatin1String("unauthenticated")) {
                found << record;
            }
        }
        return found;
    };
    // Earlier answers stay in the records, so the wait is for one more than before. With one old
    // answer, the second decides this call, whichever of the two names it has.
    const int before = answers().size();
    emitEvent(QStringLiteral("authenticate"),
              QJsonObject{{"token", token}, {"room", room}, {"instid", "0"}, {"userid", userid}});
    if (!spinUntil([&] { return answers().size() > before; }, commandTimeoutMs) ||
        answers().constLast().name != QLatin1String("authenticated")) {
        return QJsonObject();
    }
    // Counted before the request for the same reason: after two earlier joins, the third
    // acknowledgement is awaited and the last one returned.
    const int joins = count(QStringLiteral("ack"), QStringLiteral("join_room"));
    emitEvent(QStringLiteral("join_room"), QJsonObject{{"username", userid},
                                                       {"room", room},
                                                       {"avatar", ""},
                                                       {"userid", userid},
                                                       {"role", role},
                                                       {"playmode", 1},
                                                       {"device", 1}});
    // No acknowledgement in time gives the same empty result as a refused authentication.
    if (!waitFor(QStringLiteral("ack"), QStringLiteral("join_room"), joins + 1)) {
        return QJsonObject();
    }
    return records(QStringLiteral("ack"), QStringLiteral("join_room")).constLast().payload.toObject();
}
