/*
 * Sends the client's requests to the business HTTP server and turns the answers into records,
 * texts or signals. A blocking operation builds a request, sends it, waits in a nested event loop
 * and reads the resulting Answer; an asynchronous one connects slots and returns, and the slot
 * finds its reply through sender(). Whoever reads a reply also releases it; after a timed-out wait
 * that is already done. A table of pending uploads and a set of pending reward members carry call
 * data over to the slots. Switching the line changes the address that later requests are built on.
 * In test mode several operations answer locally.
 */
#include "business/defaultbusinessservice.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/hosturlcenter.h"
#include "business/asyncnetworkcallback.h"
#include "business/boundednetworkmanager.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "foundation/md5.h"
#include "foundation/systemhelpers.h"
#include "foundation/textutils.h"
#include "foundation/timeutils.h"
#include "report/reportcatalogue.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdlib>

namespace {

// Key under which HostUrlCenter gives the address of the business server. The request builders
// look it up anew for each request, so no address is kept here across a switchServerLine().
const QString BusinessKey = QStringLiteral("businessServerUrl");

// Our client signing key; the business server holds the same one.
const QString BuiltInSignKey = QStringLiteral("Lm7Qe2Vx9RkT4pWc8HsN3dYb6GuJ5aFz");
// Any web server answers with a "Date" header; the first is our own site.
const QString BuiltInServerTimeUrl = QStringLiteral("http://www.lumora-class.com/");
// Asked only after the request to the first address has ended in an error; see
// onGetServerTimeError().
const QString BuiltInServerTimeFallbackUrl = QStringLiteral("https://www.qt.io/");

// Fallback for asynchronous requests: a server that stops sending must not
// keep them (and the operation's signal) pending forever.
constexpr int AsyncTransferTimeoutMs = 60 * 1000;
// The blocking wait looks at the clock at least this often, so that a clock
// moved by a test is noticed at once; the rest of the time it sleeps.
constexpr int WaitTickMs = 20;
// Taken when a caller passes a time-out of 0 or less, so that such a wait still has an end.
constexpr int DefaultWaitSeconds = 1000;
// Also bounds the class start, end and status calls, the roll call forms and requestSync(), so a
// change here reaches well beyond the configuration requests.
constexpr int ConfigWaitSeconds = 20;
// Used by updateToken() alone, whose declaration promises callers a wait of at most this length.
constexpr int TokenWaitSeconds = 20;

// Goes into the form field "version", the signed texts and the trace ids. Empty while there is no
// client context; requests then still go out, with an empty version.
QString clientVersion()
{
    ClientContext *ctx = ClientContext::instance();
    return ctx ? ctx->version() : QString();
}



// Operations that ask this return a local answer before any request is built, so they work without
// a server. An operation without this check sends its request in test mode too.
bool isTestMode()
{
    return currentContextConfig(QStringLiteral("startMode")) == QLatin1String("testisolated");
}

// For values put into a query by hand. The encoding keeps a "&" or "=" inside an id or token from
// splitting the query.
QString encodeQueryValue(const QString &value)
{
    return utility::percentEncode(value);
}

// A secret in a log line is written as a query sends it, percent-encoded: the
// mask of the log path ends a value at the first "&", "#", blank or comma,
// and an encoded value holds none of them, so the whole of it is masked
// whatever the secret itself holds.
QString secretForLog(const QString &value)
{
    return encodeQueryValue(value);
}

// A path segment: "/" and everything else outside the unreserved set encoded.
QString encodePathSegment(const QString &segment)
{
    return utility::percentEncode(segment);
}

// Numbers in ids keep every digit: a whole JSON number as a 64-bit integer.
QString idText(const QVariant &value)
{
    if (value.type() == QVariant::Double) {
        const double number = value.toDouble();
        // Only whole numbers below 9.0e15 are converted: under 2^53, about 9.007e15, a double
        // holds each whole number exactly, so the cast loses no digit. 70012345678.0 becomes
        // "70012345678" and not an exponent form, while 12.5 fails the floor test and falls
        // through to the variant's own text.
        if (std::floor(number) == number && std::fabs(number) < 9.0e15) {
            return QString::number(static_cast<qint64>(number));
        }
    }
    return value.toString();
}

// For log lines only; the form field "force" sends 1 or 0 instead, see changeStreamService().
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The seed is the second of the day, 0 to 86399, taken from Clock, so under a clock fixed by a
// test the same sequence of ids comes out again.
DefaultBusinessService::DefaultBusinessService()
{
    // Trace ids only need to differ between runs of the client.
    std::srand(static_cast<unsigned>(Clock::current().currentDateTime().time().msecsSinceStartOfDay() / 1000));
    ensureNetworkManager();
}

// The network manager is a child of this object, so QObject deletes it and nothing is freed by
// hand here.
DefaultBusinessService::~DefaultBusinessService() = default;

// ---------------------------------------------------------------------------
// Request frame

QNetworkRequest DefaultBusinessService::createRequest(const QString &path, const QString &token) const
{
    // Values inside the path must already be percent-encoded: the path is joined to the address as
    // plain text, and TolerantMode only repairs characters that a URL may not hold, not a stray
    // "&" or "#".
    const QUrl url(HostUrlCenter::instance()->url(BusinessKey) + path, QUrl::TolerantMode);
    // As sent: a decoded blank inside a query value would end its mask early.
    qDebug().noquote() << "DefaultBusinessService::createRequest:" << url.toString(QUrl::FullyEncoded);
    QNetworkRequest request(url);
    // An empty token sends no Authorization header at all. Callers rely on this for requests that
    // carry the token as a form field or in the query, such as login() and requestInnerInstId().
    if (!token.isEmpty()) {
        setBearerToken(request, token);
    }
    return request;
}

// Differs from createRequest() in two ways: the header is set even for an empty token, and the
// address is not logged. Used by updateToken(), getVirtualDeviceNames() and the operations that go
// through postTaggedForm().
QNetworkRequest DefaultBusinessService::createBearerRequest(const QString &path, const QString &token) const
{
    QNetworkRequest request(QUrl(HostUrlCenter::instance()->url(BusinessKey) + path, QUrl::TolerantMode));
    setBearerToken(request, token);
    return request;
}

void DefaultBusinessService::setBearerToken(QNetworkRequest &request, const QString &token)
{
    // Replaces an Authorization header that is already in the request, since setRawHeader()
    // overwrites a header of the same name.
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
}

void DefaultBusinessService::addFormField(QHttpMultiPart *multipart, const QString &name, const QString &value)
{
    // One part per field, in the order of the calls. The value is sent as UTF-8 bytes without
    // further encoding, because part boundaries, not "&" signs, separate the fields.
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QString(QStringLiteral("form-data; name=\"") + name + QStringLiteral("\"")));
    part.setBody(value.toUtf8());
    multipart->append(part);
}

bool DefaultBusinessService::addImageFile(QHttpMultiPart *multipart, const QString &contentType,
                                          const QString &fileName, const QString &filePath)
{
    Q_UNUSED(contentType)
    auto file = std::make_unique<QFile>(filePath);
    // A failure here leaves the form untouched and still owned by the caller, which has to free
    // it; uploadPicture() holds it in a unique_ptr for that.
    if (!file->open(QIODevice::ReadOnly)) {
        return false;
    }
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));
    // The name goes inside a quoted header value: no quote or line break may end it early.
    QString safeName = fileName;
    // A name such as a"b.jpg with a line feed at its end is sent as a'b.jpg: line breaks are
    // dropped and quotes become apostrophes. Only this copy is changed, so the upload signals keep
    // the name as it was given.
    safeName.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).replace(QLatin1Char('"'), QLatin1Char('\''));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QString(QStringLiteral("form-data; name=\"image\"; filename=\"") + safeName + QStringLiteral("\"")));
    // The picture is read from the device while the upload runs, not now, so the open file has to
    // live as long as the form.
    part.setBodyDevice(file.get());
    // release() gives the file up without closing it, and the form becomes its parent. With the
    // form later parented to the reply, deleting the reply frees all three.
    file.release()->setParent(multipart);
    multipart->append(part);
    return true;
}

// Joins random numbers of 0 to 32767 until at least 16 digits are there and cuts the rest: 512,
// 30417, 88 and 19003 give 15 digits, 7021 makes 19, and the first 16 are 5123041788190037. The id
// is then "win_", the client version, "_" and these digits. It is logged so that a call can be
// found by it.
QString DefaultBusinessService::createTraceId()
{
    QString digits = QString::number(std::rand() % 32768);
    while (digits.size() < 16) {
        digits += QString::number(std::rand() % 32768);
    }
    const QString id = QStringLiteral("win_") + clientVersion() + QStringLiteral("_") + digits.left(16);
    qDebug().noquote() << "API call: trace_id:" << id;
    return id;
}

// The caller passes name=value pairs joined by "&", sorted by name and with raw, unencoded values,
// for example client_type=windows&name_version=3&version=... The hex digest of this text, with the
// key appended, is hashed a second time and sent as the field "sign". A pair added to one of these
// texts belongs at its sorted place.
QString DefaultBusinessService::signQuery(const QString &query)
{
    static const QStringList signedEnvironments = {QStringLiteral("develop"), QStringLiteral("test"),
                                                   QStringLiteral("preonline"), QStringLiteral("online")};
    QString key;
    // The key takes part only in these four environments; for any other value the second hash is
    // made over the first digest alone.
    if (signedEnvironments.contains(currentContextConfig(QStringLiteral("evniornment")))) {
        const QString configured = currentContextConfig(QStringLiteral("businessSignKey"));
        // A configured key goes before the built-in one.
        key = configured.isEmpty() ? BuiltInSignKey : configured;
    }
    return utility::md5Hex(utility::md5Hex(query) + key);
}

QString DefaultBusinessService::serverTimeUrl(bool primary)
{
    const QString configured =
        currentContextConfig(primary ? QStringLiteral("serverTimeUrl") : QStringLiteral("serverTimeFallbackUrl"));
    // Each of the two addresses can be overridden on its own; an empty entry leads to the built-in
    // one.
    if (!configured.isEmpty()) {
        return configured;
    }
    return primary ? BuiltInServerTimeUrl : BuiltInServerTimeFallbackUrl;
}

// Creates the manager on first need and shares it between the blocking and the asynchronous
// requests. getRoomMemberCount() is the exception and brings its own.
void DefaultBusinessService::ensureNetworkManager()
{
    if (!m_manager) {
        m_manager = new BoundedNetworkManager(this);
    }
}

// Takes over the form: callers must not use or delete it after this call. The trace id goes in as
// the last field, so callers do not add one. The returned Answer has to go through release()
// unless it timed out.
DefaultBusinessService::Answer DefaultBusinessService::postMultipartBlocking(const QNetworkRequest &request,
                                                                             QHttpMultiPart *multipart, int seconds)
{
    ensureNetworkManager();
    addFormField(multipart, QStringLiteral("trace_id"), createTraceId());
    QNetworkReply *reply = m_manager->post(request, multipart);
    // post() does not take ownership of the form, and the form must outlive the upload. As a child
    // of the reply it is freed together with it.
    multipart->setParent(reply);
    return waitForAnswer(reply, seconds);
}

// Adds no trace id: a GET that wants one puts it into its own query, as requestInnerInstId() and
// getImServerAddr() do.
DefaultBusinessService::Answer DefaultBusinessService::getBlocking(const QNetworkRequest &request, int seconds)
{
    ensureNetworkManager();
    return waitForAnswer(m_manager->get(request), seconds);
}

// Ends in one of three states: timed out with no reply; not timed out with a reply to read, which
// may carry an error; or not timed out with a null reply, when the reply was destroyed during the
// wait. The readBody() overload for an Answer tells them apart.
DefaultBusinessService::Answer DefaultBusinessService::waitForAnswer(QNetworkReply *reply, int seconds)
{
    Answer answer;
    // Held before the wait: anything that runs meanwhile may destroy the reply.
    answer.reply = reply;
    answer.timedOut = waitForReply(reply, seconds);
    // waitForReply() has aborted this reply and scheduled its deletion, so the pointer is dropped;
    // release() then finds nothing to do.
    if (answer.timedOut) {
        answer.reply.clear();
    }
    return answer;
}

// Takes the request by value, so a time-out set here does not reach the caller's copy. As in the
// blocking variant the form passes to the reply and the trace id goes in last. The caller connects
// its slots to the returned reply, and one of them must delete it.
QNetworkReply *DefaultBusinessService::postMultipartAsync(QNetworkRequest request, QHttpMultiPart *multipart)
{
    ensureNetworkManager();
    addFormField(multipart, QStringLiteral("trace_id"), createTraceId());
    // 0 means that no time-out was set. The limit counts time without any transfer, not the whole
    // request, so a slow upload that keeps moving is not cut off. When it strikes, the reply ends
    // with an error and the finished slot runs as for other failures.
    if (request.transferTimeout() == 0) {
        request.setTransferTimeout(AsyncTransferTimeoutMs);
    }
    QNetworkReply *reply = m_manager->post(request, multipart);
    multipart->setParent(reply);
    return reply;
}

// The GET twin of postMultipartAsync(), used by getClassReward() and the server time request. No
// trace id is added here.
QNetworkReply *DefaultBusinessService::getAsync(QNetworkRequest request)
{
    ensureNetworkManager();
    if (request.transferTimeout() == 0) {
        request.setTransferTimeout(AsyncTransferTimeoutMs);
    }
    return m_manager->get(request);
}

// Returns true when the limit has passed, and then the reply is already aborted and scheduled for
// deletion. False means only that the wait ended before the limit: the reply may have failed, or
// may have been destroyed meanwhile.
bool DefaultBusinessService::waitForReply(QNetworkReply *reply, int seconds)
{
    // Widened to 64 bits before multiplying: as a 32-bit int, anything above 2147483 s would
    // overflow in milliseconds. 20 gives 20000, and 0 or a negative value gives 1000000.
    const qint64 limitMs = qint64(seconds > 0 ? seconds : DefaultWaitSeconds) * 1000;
    const qint64 startMs = Clock::nowMs();
    // Slots that run during the wait can delete the reply; the guard then turns null and the abort
    // below is skipped.
    QPointer<QNetworkReply> guard(reply);

    // A reply that has finished already emits no further finished signal, so entering the loop for
    // it would mean sleeping until the limit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Without this, a reply destroyed during the wait would keep the caller here for the full
        // limit, as its finished signal can no longer come.
        connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Sleeps in the event loop until the reply or the clock ends the wait;
        // other slots, timers and replies (nested waits too) run meanwhile.
        QTimer tick;
        tick.setSingleShot(true);
        connect(&tick, &QTimer::timeout, &loop, [&]() {
            // Time left by Clock: with a limit of 20000 ms and 19990 ms gone the next tick comes
            // after 10 ms, with 5000 ms gone after WaitTickMs. The clock may jump ahead, so the
            // rest can be negative and is treated like 0.
            const qint64 remaining = limitMs - (Clock::nowMs() - startMs);
            if (remaining <= 0) {
                loop.quit();
                return;
            }
            tick.start(static_cast<int>(qMin<qint64>(remaining, WaitTickMs)));
        });
        tick.start(static_cast<int>(qMin<qint64>(limitMs, WaitTickMs)));
        // A slot that starts another blocking request nests its own loop inside this one. This
        // call then returns only after the inner one has ended, even when its own reply came
        // earlier.
        loop.exec();
    }

    // The limit is looked at before the reply: one that finished in the pass
    // that reached the limit counts as timed out.
    if (Clock::nowMs() - startMs >= limitMs) {
        // abort() makes a running reply emit finished, so slots connected to it run before this
        // function returns. Deletion is deferred for the same reason: the reply may still be in
        // use further up the stack.
        if (guard) {
            guard->abort();
            guard->deleteLater();
        }
        return true;
    }
    return false;
}

// Returns 0 with the text in body, or a non-zero code with body left as it was. Qt reports HTTP
// statuses from 400 up as errors too, so the text a server sends with such a status is not read
// here.
int DefaultBusinessService::readBody(QNetworkReply *reply, QString &body)
{
    if (!reply) {
        return 99;
    }
    if (reply->error() != QNetworkReply::NoError) {
        return static_cast<int>(reply->error());
    }
    body = QString::fromUtf8(reply->readAll());
    return 0;
}

// For a blocking answer a missing reply has two reasons and two codes: a time-out, or a reply
// destroyed during the wait, which counts as a cancelled request.
int DefaultBusinessService::readBody(const Answer &answer, QString &body)
{
    if (!answer.reply) {
        return answer.timedOut ? 99 : static_cast<int>(QNetworkReply::OperationCanceledError);
    }
    return readBody(answer.reply.data(), body);
}

// Returns 0 when a body was parsed, even if the server refused in it, and non-zero for a time-out
// or network error. joinClassRoom() and postClassAction() switch the line on exactly this non-zero
// code, so a refusal does not move the client to another line.
int DefaultBusinessService::readResult(const Answer &answer, ResultStatus &result)
{
    // Checked before readBody(), which would report the time-out as one more error code and so
    // lead to NetworkError instead of NoReply.
    if (answer.timedOut) {
        result.status = ResultStatus::NoReply;
        return 4;
    }
    QString body;
    const int code = readBody(answer, body);
    if (code != 0) {
        result.status = ResultStatus::NetworkError;
        return code;
    }
    // Called through the base class: the extra fields of a derived record are filled only if its
    // fromJson() overrides a virtual one.
    result.fromJson(body);
    return 0;
}

// May be called in any state of the answer: after a time-out or a destroyed reply the pointer is
// null and nothing happens. The deletion is deferred and takes the form along.
void DefaultBusinessService::release(const Answer &answer)
{
    if (answer.reply) {
        answer.reply->deleteLater();
    }
}

// Reads answers that hold a status and a data member. True means status 1, and data may still be
// empty; on false data keeps its old value, so callers start from an empty string. The tag names
// the operation in the critical log lines.
bool DefaultBusinessService::readTaggedData(const Answer &answer, const QString &tag, QString &data, QString *errorText)
{
    if (answer.timedOut) {
        qCritical().noquote() << tag + QStringLiteral("-timeout");
        qDebug().noquote() << "-- error:reply is null";
        return false;
    }
    QString body;
    const int code = readBody(answer, body);
    if (code != 0) {
        qCritical().noquote() << tag + QStringLiteral("-neterror:") + QString::number(code);
        qDebug().noquote() << "-- net error:" << code;
        if (errorText) {
            *errorText = QStringLiteral("net error,code-") + QString::number(code);
        }
        return false;
    }
    // Set before the status is judged, so a caller that finds status 1 with empty data can still
    // log what came. A time-out returns earlier and leaves errorText as it was.
    if (errorText) {
        *errorText = body;
    }
    JsonReader reader(body);
    if (reader.getInt(QStringLiteral("status"), 0) == 1) {
        data = reader.getString(QStringLiteral("data"));
        qDebug().noquote().nospace() << "--data;" << data;
        return true;
    }
    // Percent-encoded, the body stays on one log line and has no blanks.
    qCritical().noquote() << tag + QStringLiteral("-failed:") + utility::percentEncode(body);
    return false;
}

// One blocking round trip: bearer request, form, wait of ConfigWaitSeconds, read, release. The
// fields go out in list order with the trace id behind them. The outcome is that of
// readTaggedData(), with its rules for data and errorText.
bool DefaultBusinessService::postTaggedForm(const QString &path, const QString &token,
                                            const QList<QPair<QString, QString>> &fields, const QString &tag,
                                            QString &data, QString *errorText)
{
    QNetworkRequest request = createBearerRequest(path, token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &field : fields) {
        addFormField(multipart, field.first, field.second);
    }
    const Answer answer = postMultipartBlocking(request, multipart, ConfigWaitSeconds);
    const bool ok = readTaggedData(answer, tag, data, errorText);
    release(answer);
    return ok;
}

void DefaultBusinessService::deleteSenderReply()
{
    if (auto *reply = qobject_cast<QNetworkReply *>(sender())) {
        reply->deleteLater();
    }
}

// Concerns the requests built after this; one already under way keeps its address. Called after
// time-outs and network errors, and by the configuration calls also when an answer brought no
// data.
void DefaultBusinessService::switchServerLine()
{
    HostUrlCenter::instance()->changeLine(BusinessKey);
}

// Serves the configuration calls in test mode from a file beside the program. A missing or
// unreadable file gives an empty hash, the same as a failed request.
QHash<QString, QString> DefaultBusinessService::loadLocalConfig(const QString &fileName)
{
    const QString path = utility::applicationDirPath() + QStringLiteral("/") + fileName;
    qDebug().noquote().nospace() << "ini: " << path;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The file is parsed as JSON, whatever its .ini ending suggests.
    return JsonReader(QString::fromUtf8(file.readAll())).toStringHash();
}

// ---------------------------------------------------------------------------
// User: login, token refresh, institutions

ResultStatus DefaultBusinessService::login(const LoginParams &params, int timeoutSeconds)
{
    ResultStatus result;
    // Answered here with status Ok and the present Clock time, before a request or form is built.
    if (isTestMode()) {
        result.status = ResultStatus::Ok;
        result.time = Clock::current().currentDateTime();
        return result;
    }
    // The token travels in the form field access_token, hence no bearer header.
    QNetworkRequest request = createRequest(QStringLiteral("/tovanli/user/login"), QString());
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("access_token"), params.token);
    addFormField(multipart, QStringLiteral("user_id"), params.userId);
    addFormField(multipart, QStringLiteral("expires_in"), params.expiresIn);
    addFormField(multipart, QStringLiteral("app_id"), params.appId);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    const Answer answer = postMultipartBlocking(request, multipart, timeoutSeconds);
    // The code only reaches the log; the caller sees a failure in result.status. Unlike a failed
    // join, a failed login does not switch the line.
    const int code = readResult(answer, result);
    qDebug().noquote() << "--network reply code:" << code;
    release(answer);
    return result;
}

QStringList DefaultBusinessService::requestInnerInstId(const QString &token, int timeoutSeconds)
{
    qDebug().noquote() << "DefaultBusinessService::requestInnerInstId:";
    // Token and trace id stand in the query of a GET. Each is encoded separately, so a character
    // inside one cannot end its value.
    const QString path = QStringLiteral("/user/iniinfo?token=") + encodeQueryValue(token) +
                         QStringLiteral("&trace_id=") + encodeQueryValue(createTraceId());
    const Answer answer = getBlocking(createRequest(path, QString()), timeoutSeconds);
    QStringList institutions;
    // A timed-out answer holds no reply, so there is nothing to release on this path. The other
    // operations that test timedOut themselves return early in the same way.
    if (answer.timedOut) {
        qDebug().noquote() << "-- time out";
        return institutions;
    }
    QString body;
    if (readBody(answer, body) != 0) {
        qDebug().noquote() << "-- net error";
        release(answer);
        return institutions;
    }
    JsonReader reader(body);
    if (reader.getInt(QStringLiteral("status"), 0) == 1) {
        const QString data = reader.getString(QStringLiteral("data"));
        if (!data.isEmpty()) {
            qDebug().noquote() << "--data:" << data;
            // data was read as text and is parsed again by a second reader. A list such as [1001,
            // 1002] gives "1001" and "1002"; idText() keeps numeric ids free of an exponent form.
            for (const QVariant &id : JsonReader(data).getVariantList(QStringLiteral("institution"))) {
                institutions << idText(id);
            }
        }
    }
    qDebug().noquote() << "-- ret:" << body;
    release(answer);
    return institutions;
}

// token is both the bearer credential of this request and the place for the new one. It is written
// only after status 1 with a non-empty token was read, so on false the caller still holds the old
// one.
bool DefaultBusinessService::updateToken(QString &token, bool *silence)
{
    qDebug().noquote() << "DefaultBusinessService::updateToken: token=" + secretForLog(token);
    // Cleared first, so the refusal path at the end need not touch it.
    if (silence) {
        *silence = false;
    }
    QNetworkRequest request = createBearerRequest(QStringLiteral("/user/refreshtoken"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    const Answer answer = postMultipartBlocking(request, multipart, TokenWaitSeconds);
    if (answer.timedOut) {
        if (silence) {
            *silence = true;
        }
        return false;
    }
    QString body;
    if (readBody(answer, body) != 0) {
        qDebug().noquote() << "-- net error";
        // Without any HTTP status the server was not reached: the old token may still hold.
        const bool answered =
            answer.reply && answer.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // An HTTP 401 comes here as a network error but has a status, so it gives false; a refused
        // connection has none and gives true.
        if (silence) {
            *silence = !answered;
        }
        release(answer);
        return false;
    }
    release(answer);
    JsonReader reader(body);
    if (reader.getString(QStringLiteral("status")) == QLatin1String("1")) {
        const QString fresh =
            reader.getVariant(QStringLiteral("data")).toMap().value(QStringLiteral("token")).toString();
        // Status 1 with a missing or empty token falls through to the failure path, so the old
        // token is not overwritten with an empty one.
        if (!fresh.isEmpty()) {
            qDebug().noquote() << "-- ret successed:" << body;
            token = fresh;
            return true;
        }
    }
    qDebug().noquote() << "-- ret failed:" << body;
    return false;
}

// ---------------------------------------------------------------------------
// Class join, start, end, status

ClassStatusResult DefaultBusinessService::joinClassRoom(const JoinClassParams &params, int timeoutSeconds)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::joinClassRoom:"
                                 << "appId=" << params.appId << ",classentryId=" << params.classEntryId
                                 << ",roomid=" << params.roomId << ",roomName=" << params.roomName
                                 << ",roomType=" << params.roomType << ",userId=" << params.userId
                                 << ",userType=" << params.userType << ",startTime=" << params.startTime
                                 << ",endTime=" << params.endTime << ",token=" << secretForLog(params.token);
    ClassStatusResult result;
    result.action = QStringLiteral("join");
    if (isTestMode()) {
        ClassStatusResult local;
        // The offline answer is put together from the current class and the parameters, so without
        // a current class there is nothing to join and the call is refused.
        const ClassEntry *entry = currentContextClass();
        if (!entry) {
            local.status = ResultStatus::Refused;
            local.message = QStringLiteral("no current class");
            return local;
        }
        local.status = ResultStatus::Ok;
        local.time = Clock::current().currentDateTime();
        local.id = params.classEntryId;
        local.appId = params.appId;
        local.roomId = params.roomId;
        local.teacherId = entry->teacherId();
        local.teacherName = entry->teacherName();
        local.category = currentContextConfig(QStringLiteral("scenario"));
        local.sdkType = ClientContext::instance()->streamService();
        local.classStatus = entry->status();
        // In this class mode sixteen made-up students follow the teacher's number: teacher 5000
        // gives 5001 to 5016, each with its id as its name. A teacher id that is no number
        // converts to 0 and gives 1 to 16.
        if (ClientContext::instance()->classMode() == 4) {
            const qint64 teacher = entry->teacherId().toLongLong();
            for (int i = 1; i <= 16; ++i) {
                const QString id = QString::number(teacher + i);
                local.students.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), id}});
            }
        }
        return local;
    }
    QNetworkRequest request = createRequest(QStringLiteral("/tovanli/class/join"), params.token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("app_id"), params.appId);
    addFormField(multipart, QStringLiteral("id"), params.classEntryId);
    addFormField(multipart, QStringLiteral("room_id"), params.roomId);
    // An empty room type is sent as 1.
    addFormField(multipart, QStringLiteral("type"), params.roomType.isEmpty() ? QStringLiteral("1") : params.roomType);
    addFormField(multipart, QStringLiteral("room_name"), params.roomName);
    addFormField(multipart, QStringLiteral("user_type"), params.userType);
    addFormField(multipart, QStringLiteral("user_id"), params.userId);
    addFormField(multipart, QStringLiteral("start_time"), params.startTime);
    addFormField(multipart, QStringLiteral("end_time"), params.endTime);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    const Answer answer = postMultipartBlocking(request, multipart, timeoutSeconds);
    const int code = readResult(answer, result);
    qDebug().noquote() << "--joinClassRoom:network reply code:" << code;
    // An "ok" without a class record (missing, or not an object) has no
    // class to enter: a refusal, never a class with empty ids.
    if (result.status == ResultStatus::Ok && !result.hasClassRecord) {
        qWarning() << "DefaultBusinessService::joinClassRoom: answer without a class record";
        result.status = ResultStatus::Refused;
        result.message = QStringLiteral("data format");
    }
    // Taken from readResult(), so it is non-zero only for a time-out or network error. The refusal
    // made above for a missing class record leaves the line as it is.
    if (code != 0) {
        switchServerLine();
    }
    release(answer);
    return result;
}

bool DefaultBusinessService::leaveClassRoom(const QString &, const QString &, const QString &)
{
    return true;
}

// Sends nothing, like leaveClassRoom(), and reports success for any input.
bool DefaultBusinessService::notifyLeaveClass(const QString &, const QString &, const QString &)
{
    return true;
}

ClassActionResult DefaultBusinessService::startClass(const QString &appId, const QString &userId, const QString &roomId,
                                                     int recordMode, const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::startClass:"
                                 << "appId=" << appId << ",userId=" << userId << ",roomId=" << roomId;
    return postClassAction(QStringLiteral("start"), appId, userId, roomId, QString::number(recordMode), token);
}

ClassActionResult DefaultBusinessService::endClass(const QString &appId, const QString &userId, const QString &roomId,
                                                   const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::endClass:"
                                 << "appId=" << appId << ",userId=" << userId << ",roomId=" << roomId;
    // The empty record mode does not reach the server: postClassAction() adds that field for a
    // start only.
    return postClassAction(QStringLiteral("end"), appId, userId, roomId, QString(), token);
}

// Start and end share their form, their offline answer and their line switch;
// only a start carries the record mode.
ClassActionResult DefaultBusinessService::postClassAction(const QString &action, const QString &appId,
                                                          const QString &userId, const QString &roomId,
                                                          const QString &recordMode, const QString &token)
{
    // action serves three purposes: last path segment, action of the result, and choice of the
    // form. Any text but "start" is treated as an end.
    const bool start = action == QLatin1String("start");
    ClassActionResult result;
    result.action = action;
    if (isTestMode()) {
        result.status = ResultStatus::Ok;
        result.time = Clock::current().currentDateTime();
        result.appId = appId;
        result.roomId = roomId;
        // 2 after a start, 3 after an end. In test mode getClassStatus() gives a class with status
        // 3 an end time.
        result.classStatus = start ? 2 : 3;
        return result;
    }
    QNetworkRequest request = createRequest(QStringLiteral("/tovanli/class/") + action, token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("app_id"), appId);
    addFormField(multipart, QStringLiteral("room_id"), roomId);
    addFormField(multipart, QStringLiteral("user_id"), userId);
    if (start) {
        addFormField(multipart, QStringLiteral("record_mode"), recordMode);
    }
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    const Answer answer = postMultipartBlocking(request, multipart, ConfigWaitSeconds);
    const int code = readResult(answer, result);
    qDebug().noquote() << (start ? "--startClass:network reply code:" : "--endClass:network reply code:") << code;
    // The switch helps the next request only; this start or end is not sent again, so repeating it
    // is up to the caller.
    if (code != 0) {
        switchServerLine();
    }
    release(answer);
    return result;
}

ClassStatusResult DefaultBusinessService::getClassStatus(const QString &appId, const QString &roomId,
                                                         const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::getClassStatus:"
                                 << ",appId=" << appId << ",roomId=" << roomId;
    ClassStatusResult result;
    result.action = QStringLiteral("status");
    if (isTestMode()) {
        ClassStatusResult local;
        local.status = ResultStatus::Ok;
        local.appId = appId;
        local.roomId = roomId;
        const ClassEntry *entry = currentContextClass();
        // Without a current class, or with one whose status is 0, the offline answer says 1. A
        // class with status 3 also gets the present time as its end.
        local.classStatus = (entry && entry->status() != 0) ? entry->status() : 1;
        if (local.classStatus == 3) {
            local.endTime = Clock::current().currentDateTime();
        }
        return local;
    }
    QNetworkRequest request = createRequest(QStringLiteral("/tovanli/class/info"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("app_id"), appId);
    addFormField(multipart, QStringLiteral("room_id"), roomId);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    const Answer answer = postMultipartBlocking(request, multipart, ConfigWaitSeconds);
    // Only logged. A caller finds a time-out or network error in result.status.
    const int code = readResult(answer, result);
    qDebug().noquote() << "-- network reply code:" << code;
    release(answer);
    return result;
}

void DefaultBusinessService::getRoomMemberCount(const QString &appId, const QString &roomId, const QString &token,
                                                const RoomMemberCountCallback &callback)
{
    // Built by hand because postMultipartAsync() would send it through the shared manager. The
    // transfer time-out and the trace id, which that helper would add, are therefore set here.
    QNetworkRequest request = createRequest(QStringLiteral("/tovanli/class/info"), token);
    request.setTransferTimeout(AsyncTransferTimeoutMs);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("app_id"), appId);
    addFormField(multipart, QStringLiteral("room_id"), roomId);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    addFormField(multipart, QStringLiteral("trace_id"), createTraceId());
    // Each call gets a manager of its own, handed to the answerer together with this service. No
    // slot of this class is connected to the reply.
    auto *manager = new QNetworkAccessManager(this);
    auto *answerer = new AsyncNetworkCallback(manager, this);
    // Set before the post, so the receiver is known by the time the answer arrives.
    answerer->setTarget(AsyncNetworkCallback::KindRoomMemberCount, callback);
    QNetworkReply *reply = manager->post(request, multipart);
    multipart->setParent(reply);
}

// ---------------------------------------------------------------------------
// Institution classes

LightWeightClassStatusResult DefaultBusinessService::joinLightWeightClassRoom(const JoinClassParams &params,
                                                                              int timeoutSeconds)
{
    // Sends the token as third_token instead of a bearer header, and the parameters' appId as
    // institution_id. NoReply marks a time-out and NetworkError a failed transfer; otherwise the
    // record reads its state from the body. No failure switches the line here.
    LightWeightClassStatusResult result;
    if (isTestMode()) {
        result.status = ResultStatus::Ok;
        // An appId that is not a number gives 0.
        result.institutionId = params.appId.toInt();
        result.sdkType = ClientContext::instance()->streamService();
        return result;
    }
    qDebug().noquote() << "DefaultBusinessService::joinLightWeightClassRoom";
    QNetworkRequest request = createRequest(QStringLiteral("/institution/get/sdk"), QString());
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("institution_id"), params.appId);
    addFormField(multipart, QStringLiteral("user_id"), params.userId);
    addFormField(multipart, QStringLiteral("lesson_id"), params.classEntryId);
    addFormField(multipart, QStringLiteral("lesson_type"), params.roomType);
    addFormField(multipart, QStringLiteral("third_token"), params.token);
    const Answer answer = postMultipartBlocking(request, multipart, timeoutSeconds);
    if (answer.timedOut) {
        result.status = ResultStatus::NoReply;
        return result;
    }
    QString body;
    if (readBody(answer, body) != 0) {
        qDebug().noquote() << "-- net error";
        result.status = ResultStatus::NetworkError;
    } else {
        result.fromJson(body);
        qDebug().noquote() << "-- ret:" << body;
    }
    release(answer);
    return result;
}

InstitutionInfoResult DefaultBusinessService::getInstitutionInfo(const InstitutionLessonParams &params,
                                                                 int timeoutSeconds)
{
    // Same course as joinLightWeightClassRoom(): token in the form, time-out and network error
    // told apart by status, body parsed by the record itself. In test mode the requested
    // institution id comes back with join mode 1.
    InstitutionInfoResult result;
    if (isTestMode()) {
        result.id = params.institutionId;
        result.joinMode = 1;
        return result;
    }
    qDebug().noquote().nospace() << "DefaultBusinessService::getInstitutionInfo: userId" << params.userId
                                 << ", lessonId=" << params.lessonId << ", lessonType=" << params.lessonType;
    QNetworkRequest request = createRequest(QStringLiteral("/institution/get/model"), QString());
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("institution_id"), QString::number(params.institutionId));
    addFormField(multipart, QStringLiteral("user_id"), params.userId);
    addFormField(multipart, QStringLiteral("lesson_id"), QString::number(params.lessonId));
    addFormField(multipart, QStringLiteral("lesson_type"), QString::number(params.lessonType));
    addFormField(multipart, QStringLiteral("third_token"), params.thirdToken);
    const Answer answer = postMultipartBlocking(request, multipart, timeoutSeconds);
    if (answer.timedOut) {
        result.status = ResultStatus::NoReply;
        return result;
    }
    QString body;
    if (readBody(answer, body) != 0) {
        qDebug().noquote() << "--  net error";
        result.status = ResultStatus::NetworkError;
    } else {
        result.fromJson(body);
        qDebug().noquote() << "-- ret:" << body;
    }
    release(answer);
    return result;
}

// ---------------------------------------------------------------------------
// Class rewards

bool DefaultBusinessService::sendClassReward(const QString &roomId, const QString &token, const QStringList &targetIds,
                                             const int &count, bool rewardAll)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::sendClassReward:roomId:" << roomId
                                 << ",target_useridList:" << targetIds.join(QLatin1Char(','))
                                 << ",rewardNumber:" << count << ",rewardAll:" << boolText(rewardAll);
    // Turned down before the pending values are touched, so an empty call does not disturb a
    // reward that still waits for its answer.
    if (targetIds.isEmpty()) {
        return false;
    }
    const ClassEntry *entry = currentContextClass();
    if (!entry) {
        qWarning().noquote() << "DefaultBusinessService::sendClassReward: no current class";
        return false;
    }
    // The finished slot gets nothing but the reply, so these values are kept for its success
    // signal. They hold the latest reward sent.
    m_pendingRewardCount = count;
    m_pendingRewardTargets = targetIds;
    m_pendingRewardAll = rewardAll;

    // The room id is a path segment here, so a "/" inside it has to be encoded; left as it is, it
    // would change the path.
    QNetworkRequest request = createRequest(
        QStringLiteral("/kestrel/lesson/") + encodePathSegment(roomId) + QStringLiteral("/new/award"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // All targets travel in one field: 7, 9 and 12 are sent as 7,9,12.
    addFormField(multipart, QStringLiteral("target_id"), targetIds.join(QLatin1Char(',')));
    addFormField(multipart, QStringLiteral("award_num"), QString::number(count));
    // For an institution class the form also names the lesson, the user and the institution, and
    // repeats the token as third_token. The lesson id is the room id, and without a current user
    // user_id goes out empty.
    if (entry->isInstitutionClass()) {
        const User *user = currentContextUser();
        addFormField(multipart, QStringLiteral("lesson_id"), roomId);
        addFormField(multipart, QStringLiteral("user_id"), user ? user->id() : QString());
        addFormField(multipart, QStringLiteral("third_token"), token);
        addFormField(multipart, QStringLiteral("institution_id"), QString::number(entry->institutionId()));
    }
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::sendClassRewardFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DefaultBusinessService::sendClassRewardError);
    return true;
}

void DefaultBusinessService::sendClassRewardFinished()
{
    // sender() is the reply only while the slot runs from that reply's signal; called directly,
    // the slot finds null and leaves.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCritical().noquote() << "DefaultBusinessService::sendClassRewardFinished:reply-is-null";
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote().nospace() << "DefaultBusinessService::sendClassReward:sendClassRewardFinished with Error ["
                                     << static_cast<int>(reply->error()) << "] " << reply->errorString();
        // The one failure signal of the request (its error slot only logs).
        emit signal_sendClassRewardFailed();
        reply->deleteLater();
        return;
    }
    qDebug().noquote() << "DefaultBusinessService::sendClassReward:sendClassRewardFinished succeed";
    const QByteArray body = reply->readAll();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    QString resultText = QString::fromUtf8(body);
    // With a data member the listeners get that object alone, as indented JSON. Without one, or
    // when the body is no JSON object, they get the whole body as it came. A data member that is
    // not an object gives an empty object.
    if (document.isObject() && document.object().contains(QStringLiteral("data"))) {
        resultText = QString::fromUtf8(
            QJsonDocument(document.object().value(QStringLiteral("data")).toObject()).toJson(QJsonDocument::Indented));
    }
    emit signal_sendClassRewardSuccessed(m_pendingRewardTargets, m_pendingRewardCount, m_pendingRewardAll, resultText);
    m_pendingRewardTargets.clear();
    m_pendingRewardCount = 0;
    reply->deleteLater();
}

void DefaultBusinessService::sendClassRewardError(QNetworkReply::NetworkError error)
{
    // The finished slot that always follows reports the failure once.
    qDebug().noquote() << "DefaultBusinessService::sendClassRewardError:" << static_cast<int>(error);
}

bool DefaultBusinessService::getClassReward(const QString &roomId, const QString &token, const QString &targetId)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::getClassReward:roomId=" << roomId
                                 << ",target:" << targetId;
    const ClassEntry *entry = currentContextClass();
    if (!entry) {
        qWarning().noquote() << "DefaultBusinessService::getClassReward: no current class";
        return false;
    }
    // The query is put together by hand, so each value is encoded on its own. Room 55 and target 7
    // give /kestrel/lesson/55/award?target_id=7&trace_id=..., with the version at the very end; an
    // empty target is sent as the word all.
    QString path = QStringLiteral("/kestrel/lesson/") + encodePathSegment(roomId) + QStringLiteral("/award?") +
                   QStringLiteral("target_id=") +
                   (targetId.isEmpty() ? QStringLiteral("all") : encodeQueryValue(targetId)) +
                   QStringLiteral("&trace_id=") + encodeQueryValue(createTraceId());
    if (entry->isInstitutionClass()) {
        path += QStringLiteral("&lesson_id=") + encodeQueryValue(roomId) + QStringLiteral("&institution_id=") +
                QString::number(entry->institutionId()) + QStringLiteral("&user_id=") + encodeQueryValue(targetId) +
                QStringLiteral("&third_token=") + encodeQueryValue(token);
    }
    path += QStringLiteral("&version=") + encodeQueryValue(clientVersion());
    QNetworkReply *reply = getAsync(createRequest(path, token));
    // Only finished is connected: it follows an error too, and the slot then logs and leaves
    // without a signal.
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::getClassRewardFinished);
    return true;
}

void DefaultBusinessService::getClassRewardFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCritical().noquote() << "DefaultBusinessService::getClassRewardFinished:reply-is-null";
        return;
    }
    // The deletion waits until control is back in the event loop, so the reply can be read to the
    // end of the slot, and each early return below is covered.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote().nospace() << "getClassRewardFinished with Error [" << static_cast<int>(reply->error())
                                     << "] " << reply->errorString();
        return;
    }
    const QByteArray body = reply->readAll();
    qDebug().noquote() << "DefaultBusinessService::getClassReward:result:" << QString::fromUtf8(body);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return;
    }
    const QJsonObject top = document.object();
    if (!top.contains(QStringLiteral("status")) || !top.contains(QStringLiteral("data"))) {
        qCritical().noquote() << "getClassRewardFinished return value:status or data is null";
        return;
    }
    const QJsonValue status = top.value(QStringLiteral("status"));
    // Only the texts "1" and "ok" pass; a JSON number 1 is not a string and is turned down.
    if (!status.isString() || (status.toString() != QLatin1String("1") && status.toString() != QLatin1String("ok"))) {
        qCritical().noquote() << "getClassRewardFinished return value:status is not 1";
        return;
    }
    const QJsonObject data = top.value(QStringLiteral("data")).toObject();
    if (!data.contains(QStringLiteral("count"))) {
        qCritical().noquote() << "getClassRewardFinished return value:count array is null";
        return;
    }
    // total stands once beside the entries and is repeated in each signal. With total 12 and the
    // entries id 7, count 3 and id 9, count 5, the signals carry ("7", 12, 3) and ("9", 12, 5). A
    // missing total counts as 0.
    const int total = data.value(QStringLiteral("total")).toInt(0);
    const QJsonValue count = data.value(QStringLiteral("count"));
    // count may be a list or one bare object, which is handled like a list of one. Items of the
    // list that are not objects are passed over.
    if (count.isArray()) {
        for (const QJsonValue &entry : count.toArray()) {
            if (entry.isObject()) {
                readRewardEntry(total, entry.toObject().toVariantMap());
            }
        }
    } else if (count.isObject()) {
        readRewardEntry(total, count.toObject().toVariantMap());
    } else {
        qCritical().noquote() << "getClassRewardFinished return value:count param type error";
    }
}

// Emits one signal for an entry with a usable id and nothing otherwise. A missing count gives 0,
// which is still reported.
void DefaultBusinessService::readRewardEntry(int total, const QVariantMap &entry)
{
    if (entry.isEmpty() || !entry.contains(QStringLiteral("id"))) {
        return;
    }
    const QVariant idValue = entry.value(QStringLiteral("id"));
    QString id;
    // The id may be text or a number; numbers go through idText() so that a large one keeps its
    // digits. Any other type, such as a list or a boolean, leaves id empty and the entry is
    // dropped.
    if (idValue.type() == QVariant::String) {
        id = idValue.toString();
    } else if (idValue.type() == QVariant::Double || idValue.type() == QVariant::LongLong ||
               idValue.type() == QVariant::Int) {
        id = idText(idValue);
    }
    const int count = entry.value(QStringLiteral("count")).toInt();
    if (!id.isEmpty()) {
        emit signal_classRewardCountChanged(id, total, count);
    }
}

// ---------------------------------------------------------------------------
// Picture upload

UploadPicResult DefaultBusinessService::uploadPicture(const QString &provider, const UploadPicInfo &info,
                                                      const QString &institutionId, const QString &userId,
                                                      const QString &lessonId, const QString &token)
{
    qDebug().noquote() << "DefaultBusinessService::uploadPicture: token=" + secretForLog(token);
    // The whole file is read here for the start signal and opened again by addImageFile() for the
    // upload. A failure at this point only leaves base64 empty; the second opening decides whether
    // the upload takes place.
    QByteArray base64;
    {
        QFile file(info.localPath);
        if (file.open(QIODevice::ReadOnly)) {
            base64 = file.readAll().toBase64();
        } else {
            qDebug().noquote() << "API:SendPicStart:read file failed";
        }
    }
    // Emitted before the request exists, and also for an unreadable file, so listeners hear of a
    // picture's start before its end.
    emit signal_UploadpicStart(info.senderTag, info.fileName, info.width, info.height, base64);

    UploadPicResult result;
    result.status = 0;
    QNetworkRequest request = createRequest(QStringLiteral("/file/upload"), token);
    // Held in a unique_ptr until the post, so the early return below frees the form; release()
    // then hands it on to become a child of the reply.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    addFormField(multipart.get(), QStringLiteral("provider"), provider);
    addFormField(multipart.get(), QStringLiteral("version"), clientVersion());
    addFormField(multipart.get(), QStringLiteral("institution_id"), institutionId);
    addFormField(multipart.get(), QStringLiteral("user_id"), userId);
    addFormField(multipart.get(), QStringLiteral("lesson_id"), lessonId);
    addFormField(multipart.get(), QStringLiteral("lesson_type"), QStringLiteral("0"));
    addFormField(multipart.get(), QStringLiteral("third_token"), token);
    if (!addImageFile(multipart.get(), QStringLiteral("image/jpeg"), info.fileName, info.localPath)) {
        // Emitted before uploadPicture() returns, with an empty address and size 0, so a listener
        // may hear of the end while the caller has no result yet.
        emit signal_UploadpicFinished(info.senderTag, info.fileName, QString(), 0, 0);
        result.status = ResultStatus::Refused;
        return result;
    }
    QNetworkReply *reply = postMultipartAsync(request, multipart.release());
    // The slots look the picture up by its reply. Each reply is its own key, so several uploads
    // can run at once.
    m_pendingUploads.insert(reply, info);
    connect(reply, &QNetworkReply::uploadProgress, this, &DefaultBusinessService::OnUploadPicProgress);
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onUploadPicFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DefaultBusinessService::onUploadError);
    return result;
}

void DefaultBusinessService::OnUploadPicProgress(qint64 bytesSent, qint64 bytesTotal)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCritical().noquote() << "DefaultBusinessService::OnUploadPicProgress:reply-is-null";
        return;
    }
    const UploadPicInfo info = m_pendingUploads.value(reply);
    // Whole per cents, rounded down: of 2048 bytes, 512 give 25 and 2047 give 99. The total is not
    // positive when the size is unknown or there is nothing to send; 0 is used then instead of
    // dividing by it.
    const qint64 percent = bytesTotal > 0 ? bytesSent * 100 / bytesTotal : 0;
    // 100 is left out: having sent all bytes does not mean that the server took the picture, which
    // onUploadPicFinished() reports.
    if (percent < 100) {
        emit signal_UploadpicProcess(info.senderTag, info.fileName, static_cast<int>(percent));
    }
}

void DefaultBusinessService::onUploadPicFinished()
{
    qDebug().noquote() << "DefaultBusinessService::onUploadPicFinished";
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCritical().noquote() << "DefaultBusinessService::onUploadPicFinished-reply-is-NULL";
        return;
    }
    reply->deleteLater();
    // An entry in the table marks an upload whose end has not been reported. It is copied and
    // removed before anything is emitted, so a further finished signal of the same reply finds
    // nothing and the upload ends once.
    const auto pending = m_pendingUploads.find(reply);
    if (pending == m_pendingUploads.end()) {
        return; // already reported
    }
    const UploadPicInfo info = pending.value();
    m_pendingUploads.erase(pending);

    QString body;
    const int code = readBody(reply, body);
    if (code != 0) {
        qDebug().noquote().nospace() << "API:uploadPicture Finished with Error [" << code << "] "
                                     << reply->errorString();
        // An empty address is the sign of failure; tag and name tell the listener which picture it
        // was.
        emit signal_UploadpicFinished(info.senderTag, info.fileName, QString(), info.width, info.height);
        return;
    }
    qDebug().noquote() << "-- result:" << body;
    UploadPicResult result;
    result.fromJson(body);
    // The transfer went through, but the server can still refuse in the body. The address is then
    // empty as well, and the server's message goes into a report.
    if (result.status == ResultStatus::Ok) {
        emit signal_UploadpicFinished(info.senderTag, info.fileName, result.oss, info.width, info.height);
    } else {
        emit signal_UploadpicFinished(info.senderTag, info.fileName, QString(), info.width, info.height);
        reportCommonTip(QStringLiteral("common"), QStringLiteral("upload_pic_api_error:") + result.message);
    }
}

void DefaultBusinessService::onUploadError(QNetworkReply::NetworkError error)
{
    qDebug().noquote() << "DefaultBusinessService::onUploadError";
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCritical().noquote() << "DefaultBusinessService::onUploadError-reply-is-NULL";
        return;
    }
    // The finished slot, which always follows, ends the upload once.
    qDebug().noquote().nospace() << "--error [" << static_cast<int>(error) << "] " << reply->errorString();
}

// ---------------------------------------------------------------------------
// Replay video status

void DefaultBusinessService::getServerReplayVideoStatus(const QString &lessonId, const QString &token)
{
    // Asks with the lesson id alone. getInstitutionReplayVideoStatus() uses the same endpoint with
    // more fields and shares both slots, so a change in how the answer is read touches both calls.
    QNetworkRequest request = createRequest(QStringLiteral("/stream/info"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("lesson_id"), lessonId);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onGetServerReplayVideoStatusFinished);
    // errorOccurred comes before finished: this slot emits the failure, and the finished slot
    // afterwards only logs and releases the reply. Dropping either connection would lose the
    // signal or leave the reply undeleted.
    connect(reply, &QNetworkReply::errorOccurred, this, &DefaultBusinessService::onGetServerReplayVideoStatusFailed);
}

void DefaultBusinessService::getInstitutionReplayVideoStatus(const QString &institutionId, const QString &userId,
                                                             const QString &lessonId, const QString &token)
{
    // Here the token goes into the header and into third_token as well, and the lesson type is
    // fixed to 0.
    QNetworkRequest request = createRequest(QStringLiteral("/stream/info"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("institution_id"), institutionId);
    addFormField(multipart, QStringLiteral("user_id"), userId);
    addFormField(multipart, QStringLiteral("lesson_id"), lessonId);
    addFormField(multipart, QStringLiteral("lesson_type"), QStringLiteral("0"));
    addFormField(multipart, QStringLiteral("third_token"), token);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onGetServerReplayVideoStatusFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DefaultBusinessService::onGetServerReplayVideoStatusFailed);
}

void DefaultBusinessService::onGetServerReplayVideoStatusFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        return;
    }
    reply->deleteLater();
    QString body;
    const int code = readBody(reply, body);
    qDebug().noquote() << "DefaultBusinessService::onGetServerReplayVideoStatusFinished:" << body;
    if (code != 0) {
        // The error slot has reported this request's failure already.
        qDebug().noquote().nospace() << "-- Error [" << code << "] " << reply->errorString();
        return;
    }
    // Judged in three steps: the top status must be 1, then can_replay must be 1, then the
    // record's own status must be 1 with a play_url longer than one character. Failing the first
    // or last emits signal_getServerReplayVideoStatusFailed with a prefix that tells them apart;
    // failing the second emits signal_replayVideoExpired.
    JsonReader reader(body);
    const QString status = reader.getString(QStringLiteral("status"));
    if (status != QLatin1String("1")) {
        emit signal_getServerReplayVideoStatusFailed(QStringLiteral("api-status-wrong:") + status);
        return;
    }
    const QVariantMap data = reader.getVariant(QStringLiteral("data")).toMap();
    if (data.value(QStringLiteral("can_replay")).toString() == QLatin1String("1")) {
        const QString recordStatus = data.value(QStringLiteral("status")).toString();
        const QString lessonId = data.value(QStringLiteral("lesson_id")).toString();
        const QString playUrl = data.value(QStringLiteral("play_url")).toString();
        // recordStatus stays text for the failure message. A text that is no number converts to 0
        // and so does not pass.
        if (recordStatus.toInt() == 1 && playUrl.size() > 1) {
            emit signal_getServerReplayVideoStatusSuccess(lessonId, playUrl);
        } else {
            emit signal_getServerReplayVideoStatusFailed(QStringLiteral("record-state-wrong:") + recordStatus);
        }
        qDebug().noquote() << "DefaultBusinessService::updateClassReplayUrlFinished: succeed";
    } else {
        emit signal_replayVideoExpired();
        qDebug().noquote() << "DefaultBusinessService::updateClassReplayUrlFinished: replay video expired";
    }
}

void DefaultBusinessService::onGetServerReplayVideoStatusFailed(QNetworkReply::NetworkError error)
{
    // The reply is released by the finished slot, which always follows.
    emit signal_getServerReplayVideoStatusFailed(QStringLiteral("net-error-") +
                                                 QString::number(static_cast<int>(error)));
}

// ---------------------------------------------------------------------------
// Remote raw data

void DefaultBusinessService::getRemoteRawData(int dataType, int institutionId, const QString &lessonId)
{
    const User *user = currentContextUser();
    // The token comes from the current user, so there is nothing to send without one. The failure
    // is emitted before the call returns, with Qt's authentication error in place of a transport
    // error, so listeners must be connected beforehand.
    if (!user) {
        qWarning().noquote() << "DefaultBusinessService::getRemoteRawData: no current user";
        emit signal_getRemoteRawDataFailed(QNetworkReply::AuthenticationRequiredError);
        return;
    }
    QNetworkRequest request = createRequest(QStringLiteral("/comment/get/value"), user->token());
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("data_type"), QString::number(dataType));
    addFormField(multipart, QStringLiteral("institution_id"), QString::number(institutionId));
    addFormField(multipart, QStringLiteral("lesson_id"), lessonId);
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    // One slot covers both outcomes, since finished follows an error as well; errorOccurred is
    // therefore not connected.
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onGetRemoteRawDataFinished);
}

void DefaultBusinessService::setRemoteRawData(int dataType, int institutionId, const QString &lessonId,
                                              const QString &userId, const QString &value)
{
    const User *user = currentContextUser();
    if (!user) {
        qWarning().noquote() << "DefaultBusinessService::setRemoteRawData: no current user";
        // As in getRemoteRawData(), this failure arrives during the call itself.
        emit signal_setRemoteRawDataFailed(QNetworkReply::AuthenticationRequiredError);
        return;
    }
    QNetworkRequest request = createRequest(QStringLiteral("/comment/put/value"), user->token());
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("data_type"), QString::number(dataType));
    addFormField(multipart, QStringLiteral("institution_id"), QString::number(institutionId));
    addFormField(multipart, QStringLiteral("lesson_id"), lessonId);
    addFormField(multipart, QStringLiteral("user_id"), userId);
    addFormField(multipart, QStringLiteral("value"), value);
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onSetRemoteRawDataFinished);
}

void DefaultBusinessService::onGetRemoteRawDataFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        return;
    }
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit signal_getRemoteRawDataFailed(reply->error());
        return;
    }
    // The body goes on unparsed, so a refusal inside it also arrives through this signal and the
    // listener has to read the status.
    emit signal_getRemoteRawDataOK(QString::fromUtf8(reply->readAll()));
}

void DefaultBusinessService::onSetRemoteRawDataFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCritical().noquote() << "DefaultBusinessService::onSetRemoteRawDataFinished:reply-is-null";
        return;
    }
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit signal_setRemoteRawDataFailed(reply->error());
        return;
    }
    const QByteArray body = reply->readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return;
    }
    const QVariantMap top = document.object().toVariantMap();
    const QVariantMap data = top.value(QStringLiteral("data")).toMap();
    // Read through a variant, the status may be the number 1 or the text "1"; both become the same
    // text.
    if (top.value(QStringLiteral("status")).toString() == QLatin1String("1")) {
        // Type and user are taken from the answer's data, not from the request, as nothing about
        // the call is kept for this slot. The third argument is the whole body.
        emit signal_setRemoteRawDataOK(data.value(QStringLiteral("data_type")).toInt(),
                                       data.value(QStringLiteral("user_id")).toString(), QString::fromUtf8(body));
    }
}

// ---------------------------------------------------------------------------
// Server time

void DefaultBusinessService::getServerTime()
{
    fetchServerTime(true);
}

// primary chooses the address and also whether a failure leads to another try: only the first
// request connects the error slot, so a failing fallback ends there instead of starting over.
void DefaultBusinessService::fetchServerTime(bool primary)
{
    QNetworkReply *reply = getAsync(QNetworkRequest(QUrl(serverTimeUrl(primary))));
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onGetServerTimeFinished);
    if (primary) {
        connect(reply, &QNetworkReply::errorOccurred, this, &DefaultBusinessService::onGetServerTimeError);
    }
}

void DefaultBusinessService::onGetServerTimeFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCritical().noquote() << "DefaultBusinessService::onGetServerTimeFinished-reply-is-null";
        return;
    }
    reply->deleteLater();
    // For the first address the error slot has already arranged the second request.
    if (reply->error() != QNetworkReply::NoError) {
        return;
    }
    // Only the header counts; the page itself is not read. Its date text is plain ASCII, so
    // reading it as Latin-1 changes nothing.
    const QByteArray date = reply->rawHeader("Date");
    if (date.isEmpty()) {
        return;
    }
    const QDateTime time = utility::parseHttpDate(QString::fromLatin1(date));
    if (time.isValid()) {
        emit NotificationCenter::instance()->signal_fetchservertime_success(time);
    }
}

void DefaultBusinessService::onGetServerTimeError(QNetworkReply::NetworkError)
{
    // The second request starts from the event loop and not inside the failing reply's signal.
    // With this object as context the call is dropped if the service is destroyed first.
    QTimer::singleShot(0, this, [this]() { fetchServerTime(false); });
}

// ---------------------------------------------------------------------------
// Configuration parameters

QHash<QString, QString> DefaultBusinessService::getUserConfigParams(const QString &appId, const QString &userId,
                                                                    const QString &userType, const QString &language,
                                                                    const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::getUserConfigParams: appId=" << appId
                                 << ", userId=" << userId << ", userType=" << userType << ", lang=" << language;
    if (isTestMode()) {
        return loadLocalConfig(QStringLiteral("user_config.ini"));
    }
    const QString version = clientVersion();
    // The names are sorted for signQuery(), which is not the order of the form fields below.
    // Passing all values in one arg() call fills the places in a single pass, so a value that
    // itself holds something like %2 is not expanded again.
    const QString sign = signQuery(QStringLiteral("app_id=%1&client_type=%2&lang=%3&user_id=%4&user_type=%5&version=%6")
                                       .arg(appId, QStringLiteral("windows"), language, userId, userType, version));
    QString data;
    if (!postTaggedForm(QStringLiteral("/service/ini/user"), token,
                        {{QStringLiteral("client_type"), QStringLiteral("windows")},
                         {QStringLiteral("app_id"), appId},
                         {QStringLiteral("user_id"), userId},
                         {QStringLiteral("user_type"), userType},
                         {QStringLiteral("lang"), language},
                         {QStringLiteral("version"), version},
                         {QStringLiteral("sign"), sign}},
                        QStringLiteral("getUserConfigParams"), data)) {
        return {};
    }
    return JsonReader(data).toStringHash();
}

QHash<QString, QString> DefaultBusinessService::fetchUserConfigParams(const QString &appId, const QString &userId,
                                                                      const QString &userType, const QString &language,
                                                                      const QString &token)
{
    // Each empty result changes the line, the third one included, so a complete failure leaves the
    // line switched three times. An answer without parameters counts as empty just like a
    // time-out. With up to 20 s per try the caller can wait about a minute.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QHash<QString, QString> params = getUserConfigParams(appId, userId, userType, language, token);
        if (!params.isEmpty()) {
            return params;
        }
        switchServerLine();
    }
    return {};
}

// Shared by getClassConfigParams() and getLargeClassLines(), which pass different paths. Returns
// the data text, or an empty string on any failure; repeating the request and switching the line
// are left to the callers.
QString DefaultBusinessService::getClassConfigParamsInner(const QString &appId, const QString &roomId,
                                                          const QString &userId, const QString &userType,
                                                          const QString &language, const QString &token,
                                                          const QString &roomType, const QString &teacherId,
                                                          const QString &path)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::getClassConfigParamsInner: appId=" << appId
                                 << ", roomId=" << roomId << ", userId=" << userId << ", userType=" << userType
                                 << ", lang=" << language << ", roomType=" << roomType << ", teacherId=" << teacherId
                                 << ", token=" << secretForLog(token) << ", url=" << path;
    const QString version = clientVersion();
    // Sorted by name again. supportStreamServices and main are sent in the form but are not part
    // of the signed text.
    const QString sign = signQuery(
        QStringLiteral("app_id=%1&client_type=%2&lang=%3&room_id=%4&room_type=%5&"
                       "teacher_id=%6&user_id=%7&user_type=%8&version=%9")
            .arg(appId, QStringLiteral("windows"), language, roomId, roomType, teacherId, userId, userType, version));
    QString data;
    QString errorText;
    postTaggedForm(path, token,
                   {{QStringLiteral("client_type"), QStringLiteral("windows")},
                    {QStringLiteral("app_id"), appId},
                    {QStringLiteral("room_id"), roomId},
                    {QStringLiteral("user_id"), userId},
                    {QStringLiteral("user_type"), userType},
                    {QStringLiteral("lang"), language},
                    {QStringLiteral("room_type"), roomType},
                    {QStringLiteral("teacher_id"), teacherId},
                    {QStringLiteral("version"), version},
                    {QStringLiteral("supportStreamServices"), QStringLiteral("zego;agora;rtc;vm")},
                    {QStringLiteral("main"), QStringLiteral("1")},
                    {QStringLiteral("sign"), sign}},
                   QStringLiteral("getClassConfigParams"), data, &errorText);
    // Also reached for status 1 without data, where errorText holds the body. After a time-out
    // errorText is empty and only the fixed text is logged.
    if (data.isEmpty()) {
        qCritical().noquote() << "Failed to fetch current class configparams-" + errorText;
    }
    return data;
}

QHash<QString, QString> DefaultBusinessService::getClassConfigParams(const QString &appId, const QString &roomId,
                                                                     const QString &userId, const QString &userType,
                                                                     const QString &language, const QString &token,
                                                                     const QString &roomType, const QString &teacherId)
{
    if (isTestMode()) {
        return loadLocalConfig(QStringLiteral("class_config.ini"));
    }
    QString data;
    // Stops at the first non-empty text. With up to 20 s per try the caller can wait about a
    // minute before the empty result comes back.
    for (int attempt = 0; attempt < 3 && data.isEmpty(); ++attempt) {
        data = getClassConfigParamsInner(appId, roomId, userId, userType, language, token, roomType, teacherId,
                                         QStringLiteral("/service/ini/class"));
    }
    if (data.isEmpty()) {
        switchServerLine();
        return {};
    }
    return JsonReader(data).toStringHash();
}

QString DefaultBusinessService::getLargeClassLines(const QString &appId, const QString &roomId, const QString &userId,
                                                   const QString &userType, const QString &language,
                                                   const QString &token, const QString &roomType,
                                                   const QString &teacherId)
{
    // Same retry pattern as in getClassConfigParams(), but the text goes back unparsed and test
    // mode is not looked at.
    QString data;
    for (int attempt = 0; attempt < 3 && data.isEmpty(); ++attempt) {
        data = getClassConfigParamsInner(appId, roomId, userId, userType, language, token, roomType, teacherId,
                                         QStringLiteral("/service/large/lines"));
    }
    if (data.isEmpty()) {
        switchServerLine();
    }
    return data;
}

QString DefaultBusinessService::getUpdateInfo(const QString &innerInstitutionId)
{
    qDebug().noquote() << "DefaultBusinessService::getUpdateInfo: inner_inst_id =" << innerInstitutionId;
    const User *user = currentContextUser();
    // 2 for a student, 1 for a teacher and 3 for anyone else, also without a current user. Being a
    // student is asked first, so it wins if both should hold.
    const QString platform = !user               ? QStringLiteral("3")
                             : user->isStudent() ? QStringLiteral("2")
                             : user->isTeacher() ? QStringLiteral("1")
                                                 : QStringLiteral("3");
    // Built without a token and without createRequest(), so no bearer header is sent and the
    // address is not logged.
    QNetworkRequest request(
        QUrl(HostUrlCenter::instance()->url(BusinessKey) + QStringLiteral("/tool/version/check_institution"),
             QUrl::TolerantMode));
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("inner_institution_id"), innerInstitutionId);
    addFormField(multipart, QStringLiteral("client_type"), QStringLiteral("1"));
    addFormField(multipart, QStringLiteral("architecture"), QStringLiteral("1"));
    // Taken from the running program file, not from clientVersion() as in the field "version" of
    // other forms.
    addFormField(multipart, QStringLiteral("version_name"), getFileVersion(QCoreApplication::applicationFilePath()));
    addFormField(multipart, QStringLiteral("platform"), platform);
    const Answer answer = postMultipartBlocking(request, multipart, ConfigWaitSeconds);
    QString data;
    // The result is not tested: data stays empty on any failure, and an empty text is what the
    // caller gets then.
    readTaggedData(answer, QStringLiteral("getUpdateInfo"), data);
    release(answer);
    return data;
}

void DefaultBusinessService::requestSync(const QNetworkRequest &request, QString &body, QString &error)
{
    // Both outputs are cleared first, so text from an earlier call cannot remain: a failure fills
    // only error, a success only body.
    body.clear();
    error.clear();
    const Answer answer = getBlocking(request, ConfigWaitSeconds);
    if (answer.timedOut) {
        error = QStringLiteral("reply is null");
        return;
    }
    QString text;
    const int code = readBody(answer, text);
    if (code != 0) {
        error = QStringLiteral("net error,code=%1").arg(code);
    } else {
        // Blanks and line feeds are taken out everywhere in the text, so { "a": 1 } arrives as
        // {"a":1}.
        text.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
        body = text;
    }
    release(answer);
}

// ---------------------------------------------------------------------------
// Roll call and blackboard

bool DefaultBusinessService::largeClassUserSignIn(const QString &userId, const QString &teacherId,
                                                  const QString &lessonId, const QString &appId,
                                                  const QString &signInKey, const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::largeClassUserSignIn: userID=" << userId
                                 << ", teacherID=" << teacherId << ", lessonID=" << lessonId << ", appID=" << appId
                                 << ", signID=" << signInKey << ", token = " << secretForLog(token);
    // Needed for the call but not looked at: status 1 alone makes the sign-in a success.
    QString data;
    return postTaggedForm(QStringLiteral("/roll/stusign"), token,
                          {{QStringLiteral("user_id"), userId},
                           {QStringLiteral("teacher_id"), teacherId},
                           {QStringLiteral("lesson_id"), lessonId},
                           {QStringLiteral("institution_id"), appId},
                           {QStringLiteral("key"), signInKey},
                           {QStringLiteral("third_token"), token}},
                          QStringLiteral("largeClassUserSignIn"), data);
}

void DefaultBusinessService::largeClassUserRegist(const QString &userId, const QString &userName,
                                                  const QString &lessonId, const QString &appId, const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::largeClassUserRegist: userID=" << userId
                                 << ", username=" << userName << ", lessonID=" << lessonId << ", appID=" << appId;
    QString data;
    // Waits for the answer like the other forms, up to 20 s, although the caller gets no result;
    // the outcome shows only in the log lines of readTaggedData().
    postTaggedForm(QStringLiteral("/roll/addstudent"), token,
                   {{QStringLiteral("user_id"), userId},
                    {QStringLiteral("user_name"), userName},
                    {QStringLiteral("lesson_id"), lessonId},
                    {QStringLiteral("institution_id"), appId},
                    {QStringLiteral("third_token"), token}},
                   QStringLiteral("largeClassUserRegist"), data);
}

QString DefaultBusinessService::largeClassGetSignInKey(const QString &teacherId, const QString &lessonId,
                                                       const QString &appId, const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::largeClassGetSignInKey: teacherID=" << teacherId
                                 << ", lessonID=" << lessonId << ", appID=" << appId << ", token=" << secretForLog(token);
    QString data;
    // teacherId fills both teacher_id and user_id. A failed request and an answer without a key
    // both come back as an empty text, so that is what callers have to test.
    if (!postTaggedForm(QStringLiteral("/roll/setkey"), token,
                        {{QStringLiteral("teacher_id"), teacherId},
                         {QStringLiteral("lesson_id"), lessonId},
                         {QStringLiteral("third_token"), token},
                         {QStringLiteral("user_id"), teacherId},
                         {QStringLiteral("institution_id"), appId}},
                        QStringLiteral("largeClassGetSignInKey"), data)) {
        return QString();
    }
    return data;
}

void DefaultBusinessService::updateBlackboardSavingUrlKey(const QString &teacherId, const QString &lessonId,
                                                          const QString &appId, const QString &pictureUrl,
                                                          const QString &fileName, const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::updateBlackboardSavingUrlKey: teacherID=" << teacherId
                                 << ", lessonID=" << lessonId << ", appID=" << appId << ", wb_url = " << pictureUrl
                                 << "  filename=" << fileName;
    QString data;
    // Sends the address and name of the picture, not the picture itself. As in
    // largeClassUserRegist() the call waits for the answer and drops the outcome.
    postTaggedForm(QStringLiteral("/wb/addSnapshot"), token,
                   {{QStringLiteral("teacher_id"), teacherId},
                    {QStringLiteral("lesson_id"), lessonId},
                    {QStringLiteral("wb_url"), pictureUrl},
                    {QStringLiteral("name"), fileName},
                    {QStringLiteral("institution_id"), appId},
                    {QStringLiteral("third_token"), token},
                    {QStringLiteral("user_id"), teacherId}},
                   QStringLiteral("updateBlackboardSavingUrlKey"), data);
}

// ---------------------------------------------------------------------------
// Chat address, media token, device names, question results

bool DefaultBusinessService::getImServerAddr(int institutionId, int classType, const QString &roomId, QString &address,
                                             QString &time)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::getImServerAddr:instid:" << institutionId
                                 << ",classtype:" << classType << ",roomid:" << roomId;
    // Turned down before anything is sent, so an empty room costs neither a wait nor a line
    // switch.
    if (roomId.isEmpty()) {
        return false;
    }
    // Institution 12, class type 1 and room 55 give /service/chat?i=12&t=1&l=55&sign=0, followed
    // by the version and the trace id. The two numbers need no encoding, the texts do.
    const QString path = QStringLiteral("/service/chat?i=") + QString::number(institutionId) + QStringLiteral("&t=") +
                         QString::number(classType) + QStringLiteral("&l=") + encodeQueryValue(roomId) +
                         QStringLiteral("&sign=0&version=") + encodeQueryValue(clientVersion()) +
                         QStringLiteral("&trace_id=") + encodeQueryValue(createTraceId());
    const Answer answer = getBlocking(createRequest(path, QString()), ConfigWaitSeconds);
    if (answer.timedOut) {
        qDebug().noquote() << "-- time out";
        switchServerLine();
        return false;
    }
    QString body;
    if (readBody(answer, body) != 0) {
        qDebug().noquote() << "--  net error";
        switchServerLine();
        release(answer);
        return false;
    }
    bool found = false;
    JsonReader reader(body);
    // address and time are written only here, so on false the caller's values stay as they were.
    // An answer with another status returns false without switching the line, because the server
    // was reached.
    if (reader.getInt(QStringLiteral("status"), 0) == 1) {
        address = reader.getString(QStringLiteral("data"));
        time = reader.getString(QStringLiteral("time"));
        found = true;
    }
    qDebug().noquote() << "-- ret:" << body;
    release(answer);
    return found;
}

QString DefaultBusinessService::getMediaOssInfo(const QString &appId, const QString &userId, const QString &lessonId,
                                                const QString &mediaType, const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::getMediaOssInfo: appId=" << appId << ", userId=" << userId
                                 << ", lessonId=" << lessonId << ", mediaType=" << mediaType;
    QNetworkRequest request = createRequest(QStringLiteral("/file/auth/huxvod/token"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("institution_id"), appId);
    addFormField(multipart, QStringLiteral("user_id"), userId);
    addFormField(multipart, QStringLiteral("lesson_id "), lessonId);
    addFormField(multipart, QStringLiteral("type"), mediaType);
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    // A time-out, a network error and a status other than 1 all end in an empty string, and none
    // of them switches the line.
    const Answer answer = postMultipartBlocking(request, multipart, ConfigWaitSeconds);
    if (answer.timedOut) {
        return QString();
    }
    QString body;
    if (readBody(answer, body) != 0) {
        qDebug().noquote() << "--net error";
        release(answer);
        return QString();
    }
    QString result;
    JsonReader reader(body);
    if (reader.getString(QStringLiteral("status")) == QLatin1String("1")) {
        result = reader.getString(QStringLiteral("data"));
    }
    qDebug().noquote() << "--ret:" << body;
    release(answer);
    return result;
}

QStringList DefaultBusinessService::getVirtualDeviceNames(int &nameSetVersion, const QString &token)
{
    // nameSetVersion goes both ways: it is sent as name_version and replaced by the version in the
    // answer. After a failure or refusal it keeps its value, so the next call asks with the same
    // number.
    qDebug().noquote() << "DefaultBusinessService::getVirtualDeviceNames: nameSetVersion=" << nameSetVersion;
    if (isTestMode()) {
        return {};
    }
    const QString version = clientVersion();
    // Signed text and form must agree, so both take the client version and the name version from
    // the same variables.
    const QString sign = signQuery(QStringLiteral("client_type=%1&name_version=%2&version=%3")
                                       .arg(QStringLiteral("windows"), QString::number(nameSetVersion), version));
    QNetworkRequest request = createBearerRequest(QStringLiteral("/service/ini/virtualDeviceNames"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("client_type"), QStringLiteral("windows"));
    addFormField(multipart, QStringLiteral("name_version"), QString::number(nameSetVersion));
    addFormField(multipart, QStringLiteral("version"), version);
    addFormField(multipart, QStringLiteral("sign"), sign);
    const Answer answer = postMultipartBlocking(request, multipart, ConfigWaitSeconds);
    if (answer.timedOut) {
        qDebug().noquote() << "-- error:reply is null";
        return {};
    }
    QString body;
    const int code = readBody(answer, body);
    if (code != 0) {
        qDebug().noquote() << "-- neterror:" << code;
        release(answer);
        return {};
    }
    QStringList names;
    JsonReader reader(body);
    if (reader.getInt(QStringLiteral("status"), 0) == 1) {
        const QString data = reader.getString(QStringLiteral("data"));
        qDebug().noquote().nospace() << "--data;" << data;
        JsonReader dataReader(data);
        // An answer without a version sets this to 0.
        nameSetVersion = dataReader.getInt(QStringLiteral("version"), 0);
        // The names come as one text divided by semicolons. "Cam A;;Cam B;" gives two names, as
        // empty pieces are skipped.
        names = dataReader.getString(QStringLiteral("names")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    qDebug().noquote() << "-- result:" << body;
    release(answer);
    return names;
}

void DefaultBusinessService::getQuestionResult(const QString &token, const QMap<QString, QString> &fields)
{
    QNetworkRequest request = createRequest(QStringLiteral("/question/result"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The caller's keys become the field names as they are. QMap iterates by key, so b and a go
    // out as a, then b, with the version and the trace id behind them.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        addFormField(multipart, it.key(), it.value());
    }
    addFormField(multipart, QStringLiteral("version"), clientVersion());
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    // The answer is not read; the reply is released when it ends.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// ---------------------------------------------------------------------------
// Stream service change, courseware list

void DefaultBusinessService::changeStreamService(const QString &appId, const QString &userId, const QString &lessonId,
                                                 const QString &lessonType, const QString &serviceName, bool force,
                                                 const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::changeStreamService: appId=" << appId
                                 << ", userId=" << userId << ", lessonId=" << lessonId << ", lessonType=" << lessonType
                                 << ", serviceName=" << serviceName << ", force=" << boolText(force)
                                 << ", token=" << secretForLog(token);
    const QString version = clientVersion();
    QNetworkRequest request = createRequest(QStringLiteral("/service/changeStreamService"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("app_id"), appId);
    addFormField(multipart, QStringLiteral("user_id"), userId);
    addFormField(multipart, QStringLiteral("lesson_id"), lessonId);
    addFormField(multipart, QStringLiteral("lesson_type"), lessonType);
    addFormField(multipart, QStringLiteral("stream_name"), serviceName);
    addFormField(multipart, QStringLiteral("force"), force ? QStringLiteral("1") : QStringLiteral("0"));
    addFormField(multipart, QStringLiteral("version"), version);
    // force is sent but is not part of the signed text; the fields that are signed stand sorted by
    // name and carry the same values as the form.
    addFormField(multipart, QStringLiteral("sign"),
                 signQuery(QStringLiteral("app_id=%1&lesson_id=%2&lesson_type=%3&stream_name=%4&user_id=%5&version=%6")
                               .arg(appId, lessonId, lessonType, serviceName, userId, version)));
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onChangeStreamServiceFinished);
}

void DefaultBusinessService::onChangeStreamServiceFinished()
{
    qDebug().noquote() << "DefaultBusinessService::onChangeStreamServiceFinished";
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        return;
    }
    reply->deleteLater();
    QString body;
    const int code = readBody(reply, body);
    if (code != 0) {
        qDebug().noquote().nospace() << "--api onChangeStreamServiceFinished with Error [" << code << "] "
                                     << reply->errorString();
        emit signal_changeStreamServiceFailed(code, reply->errorString());
        return;
    }
    qDebug().noquote() << "--api changeStreamServiceFinished succeed:" << body;
    JsonReader reader(body);
    if (reader.getInt(QStringLiteral("status"), 0) == 1) {
        const QString data = reader.getString(QStringLiteral("data"));
        qDebug().noquote().nospace() << "--data;" << data;
        // The name of the service comes from the answer's data, which is parsed as a second JSON
        // text, and not from what was asked for.
        emit signal_changeStreamServiceSuccessed(JsonReader(data).getString(QStringLiteral("stream_name")));
    } else {
        // Code 0 marks a refusal by the server, with its message. A network error above gives a
        // non-zero code, so listeners can tell the two apart by the code alone.
        emit signal_changeStreamServiceFailed(0, reader.getString(QStringLiteral("msg")));
    }
}

void DefaultBusinessService::getLessonCourseware(const QString &lessonId, const QString &token)
{
    qDebug().noquote().nospace() << "DefaultBusinessService::getLessonCourseware: lessonId=" << lessonId
                                 << ", token=" << secretForLog(token);
    QNetworkRequest request = createRequest(QStringLiteral("/file/get/clilistlessondoc"), token);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multipart, QStringLiteral("lid"), lessonId);
    QNetworkReply *reply = postMultipartAsync(request, multipart);
    // This slot alone releases the reply. As errorOccurred comes first, a network error gives the
    // failure signal before the empty list.
    connect(reply, &QNetworkReply::finished, this, &DefaultBusinessService::onGetLessonCoursewareFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DefaultBusinessService::onGetLessonCoursewareFailed);
}

void DefaultBusinessService::onGetLessonCoursewareFinished()
{
    qDebug().noquote() << "DefaultBusinessService::onGetLessonCoursewareFinished";
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        return;
    }
    // Stays empty after a network error or a status other than 1 and is sent in that state, so a
    // listener gets one list for each finished request.
    QStringList urls;
    QString body;
    const int code = readBody(reply, body);
    if (code != 0) {
        qDebug().noquote() << "-- net error:" << code;
        qCritical().noquote() << QStringLiteral("getLessonCourseware-neterror:") + QString::number(code);
    } else {
        JsonReader reader(body);
        if (reader.getInt(QStringLiteral("status"), 0) == 1) {
            for (const QVariant &document : reader.getVariantList(QStringLiteral("data"))) {
                urls << document.toMap().value(QStringLiteral("attach_convert_url")).toString();
            }
            qDebug().noquote() << "--data: " << urls.join(QLatin1Char(','));
        } else {
            qCritical().noquote() << QStringLiteral("getLessonCourseware-failed:") + utility::percentEncode(body);
        }
        qDebug().noquote() << "-- result" << body;
    }
    reply->deleteLater();
    // Also after a failure: the pre-download waits for this list.
    emit signal_getLessonCoursewareSuccess(urls);
}

void DefaultBusinessService::onGetLessonCoursewareFailed(QNetworkReply::NetworkError error)
{
    // The reply is left alone here, because the finished slot still has to read and release it.
    emit signal_getLessonCoursewareFailed(QStringLiteral("net-error-") + QString::number(static_cast<int>(error)));
}
