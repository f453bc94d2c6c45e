/*
 * Carries one file at a time to the business server, either inside a multipart post or through
 * object storage plus a record call. uploadWithRetry repeats uploadFile, which picks the route
 * from the record's upload mode. The requests to the server end in finishReply, which waits, reads
 * the body and, after a time-out, swaps m_manager for a new one, so a manager pointer must not be
 * kept across a request. A file being posted is remembered in m_openUploadFiles so that it can be
 * closed before its deferred deletion.
 */
#include "reporter/reportapisevice.h"

#include "foundation/clock.h"
#include "foundation/jsonreader.h"
#include "foundation/md5.h"
#include "reporter/osshelper.h"
#include "reporter/reporterfiles.h"
#include "reporter/reportevents.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace ripcord {

namespace {

// These paths are joined to the server address behind appendSlash, so they carry no leading slash.
const char UploadPath[] = "tool/clientdebugfile";
const char TokenPath[] = "tool/sts/gettoken";
const char RecordPath[] = "tool/clientdebugfilesave";
// The two defaults fill gaps in the object key alone; the form fields still send the record's own,
// possibly empty, values.
const char DefaultVersion[] = "1.4.9.2";
const char DefaultFileType[] = "log";

// How long a reply of the upload API is waited for. RIPCORD_REPLY_WAIT_MS is
// for whole-program tests only: it shortens (never lengthens) the waits, so
// that a server that never answers plays out in seconds. Values below 10 ms
// are ignored.
int replyWaitMs(int designedMs)
{
    bool ok = false;
    const int shortened = qEnvironmentVariableIntValue("RIPCORD_REPLY_WAIT_MS", &ok);
    // With a designed wait of 60000, a setting of 200 gives 200, while 90000 or 5 leaves it at
    // 60000.
    return ok && shortened >= 10 ? qMin(shortened, designedMs) : designedMs;
}

QString nowText()
{
    return Clock::current().currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
}

// A value inside a quoted header parameter.
QString quotedParameter(QString value)
{
    // A bare quote would end the parameter early and a line break would end the header, so the
    // first two characters are percent-coded and line breaks are dropped.
    value.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    value.replace(QLatin1Char('"'), QLatin1String("%22"));
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

} // namespace

const char ReportAPISevice::AppId[] = "rc7k2m";
const char ReportAPISevice::AppKey[] = "Lm3QbfbnxhHjw0azLpg9885";

void ReportAPISevice::ManagerDeleter::operator()(QNetworkAccessManager *manager) const
{
    // Later: replies of the manager may still be on the call stack.
    if (manager) {
        manager->deleteLater();
    }
}

ReportAPISevice::ReportAPISevice()
    : m_manager(new QNetworkAccessManager)
    , m_oss(std::make_unique<ossHelper>())
{}

ReportAPISevice::~ReportAPISevice() = default;

// A closing backslash counts as a separator too and is left as it stands; an empty address becomes
// "/".
QString ReportAPISevice::appendSlash(const QString &url)
{
    if (url.endsWith(QLatin1Char('/')) || url.endsWith(QLatin1Char('\\'))) {
        return url;
    }
    return url + QLatin1Char('/');
}

// An n above 32 simply yields the whole hash.
QString ReportAPISevice::md5Prefix(const QString &text, int n)
{
    return utility::md5Hex(text).left(n);
}

QString ReportAPISevice::appSign(const QString &appId)
{
    // Both values go in through one arg call, so a percent sign in the first is not mistaken for
    // the place of the second.
    return utility::md5Hex(QStringLiteral("appuniqid=%1&appkey=%2").arg(appId, QString::fromLatin1(AppKey)));
}

// Builds the storage name from the record, the clock and the file's creation time. Two calls for
// the same record can give different keys, so a caller that needs the name twice has to keep it.
QString ReportAPISevice::objectKey(const UploadRecord &record)
{
    // The clock is read once, so the date and time folders cannot fall on different sides of
    // midnight.
    const QDateTime now = Clock::current().currentDateTime();
    const QString fileType = record.fileType.isEmpty() ? QString::fromLatin1(DefaultFileType) : record.fileType;

    QString version = record.version.isEmpty() ? QString::fromLatin1(DefaultVersion) : record.version;
    version.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString versionPart = QStringLiteral("%1_%2").arg(md5Prefix(version, 4), version);

    QString id = record.guid;
    if (id.isEmpty()) {
        // Without braces and dashes 32 hex digits remain. The id is made anew on each call, so a
        // retry without a guid stores under another name.
        id = QUuid::createUuid().toString().remove(QRegularExpression(QStringLiteral("[{}-]")));
    }
    const QFileInfo file(record.filePath);
    // The suffix is what follows the last dot: "log.zip" gives "zip", and a name without a dot
    // leaves the key ending in one.
    const QString filePart =
        QStringLiteral("%1_%2_%3.%4")
            .arg(md5Prefix(id, 4), fileCreationTime(file).toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss_zzz")), id,
                 file.suffix());

    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(fileType, record.userId, now.toString(QStringLiteral("yyyy-MM-dd")),
             now.toString(QStringLiteral("hh.mm.ss")), versionPart, filePart);
}

// With three tries and a success on the second, failedTries receives 1 and one pause is spent.
// Zero or negative tries send nothing and return false with a count of 0.
bool ReportAPISevice::uploadWithRetry(const UploadRecord &record, int tries, int *failedTries)
{
    int failed = 0;
    bool uploaded = false;
    while (!uploaded && failed < tries) {
        uploaded = uploadFile(record);
        if (!uploaded) {
            ++failed;
            // The pause follows the last failure as well, so three failed tries add 9 s to the
            // time the requests take.
            waitMs(RetryPauseMs);
        }
    }
    if (failedTries) {
        *failedTries = failed;
    }
    return uploaded;
}

void ReportAPISevice::addFormField(QHttpMultiPart *multipart, const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QString(QLatin1String("form-data; name=\"") + quotedParameter(name) + QLatin1Char('"')));
    // The value is body text, not a header, so it goes in unescaped as UTF-8.
    part.setBody(value.toUtf8());
    multipart->append(part);
}

// Appends the file as a part that is read from disk while the request is sent. When the file
// cannot be opened, nothing is appended and the caller must give up the post.
bool ReportAPISevice::addFilePart(QHttpMultiPart *multipart, const QString &name, const QString &path)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    part.setRawHeader("Content-Transfer-Encoding", "binary");
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                       .arg(quotedParameter(name), quotedParameter(QFileInfo(path).fileName())));
    // setBodyDevice takes no ownership; as a child of the multipart body the file lives as long as
    // the body that reads it.
    auto *file = new QFile(multipart);
    if (!openRegularFile(*file, path)) {
        file->close();
        file->deleteLater();
        return false;
    }
    part.setBodyDevice(file);
    // Keyed by path for closeUploadFile; a second entry for the same path would replace the first,
    // so a path is in flight once at a time.
    m_openUploadFiles.insert(path, file);
    multipart->append(part);
    return true;
}

// Used by the plain file post and by the record call, so the server gets the same fields on both
// routes.
void ReportAPISevice::addRecordFields(QHttpMultiPart *multipart, const UploadRecord &record)
{
    addFormField(multipart, QStringLiteral("filetype"), record.fileType);
    addFormField(multipart, QStringLiteral("md5"), record.fileSign);
    addFormField(multipart, QStringLiteral("version"), record.version);
    addFormField(multipart, QStringLiteral("guid"), record.guid);
    addFormField(multipart, QStringLiteral("userid"), record.userId);
    addFormField(multipart, QStringLiteral("instid"), record.institutionId);
    addFormField(multipart, QStringLiteral("description"), record.description);
    addFormField(multipart, QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
}

// One attempt. Success means the server answered with status "1"; a network error, a time-out or
// another status counts as a failed try for uploadWithRetry.
bool ReportAPISevice::uploadFile(const UploadRecord &record)
{
    if (!m_manager) {
        return false;
    }
    // The mode is compared exactly; any other text, also an empty one, takes the multipart route
    // below.
    if (m_ossEnabled && record.uploadMode == QLatin1String("oss")) {
        // Without valid credentials the put is not attempted.
        return getStsToken(record) && uploadViaOss(record);
    }

    // Held by the unique_ptr until the post, so the early return below frees the body and its
    // parts.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    addRecordFields(multipart.get(), record);
    if (!addFilePart(multipart.get(), QStringLiteral("dump"), record.filePath)) {
        qDebug() << "open dump file error";
        reportEvent(QLatin1String("ripcord:ReportAPISevice-open dump file ") + record.filePath +
                    QLatin1String(" error"));
        return false;
    }

    qDebug().noquote() << "ReportAPISevice::uploadFile:start upload file " + record.filePath + " at " + nowText();
    QNetworkRequest request(QUrl(appendSlash(record.serverUrl) + QLatin1String(UploadPath)));
    QNetworkReply *reply = m_manager->post(request, multipart.get());
    // post does not take the body over. Handing it to the reply keeps it alive while it is sent
    // and frees it, with the open file, when the reply is deleted.
    multipart.release()->setParent(reply);
    const Answer answer = finishReply(reply, replyWaitMs(UploadWaitMs));
    qDebug().noquote() << "ReportAPISevice::uploadFile:end upload file " + record.filePath + " at " + nowText();

    bool result = false;
    if (!answer.answered) {
        qDebug().noquote() << "ReportAPISevice::uploadFile net error" << record.filePath << answer.error;
        reportEvent(QStringLiteral("ripcord:ReportAPISevice-uploadFile-net-error"));
        reportEvent(
            QStringLiteral("ripcord:ReportAPISevice-uploadFile-net-error %1 %2").arg(answer.error, record.filePath));
    } else {
        result = replyStatus(answer.body) == QLatin1String("1");
        qDebug().noquote() << "ReportAPISevice::uploadFile ret:" << record.filePath << QString::fromUtf8(answer.body);
    }
    // The reply deletes the file object only later. Closing it here releases the file before the
    // caller removes it or tries again.
    closeUploadFile(record.filePath);
    return result;
}

// Makes sure m_oss holds usable credentials. Those still good for long enough are reused, so
// several files or retries in a row need a single token request.
bool ReportAPISevice::getStsToken(const UploadRecord &record)
{
    if (!m_manager) {
        return false;
    }
    if (!m_oss->needsNewToken()) {
        return true;
    }
    QUrl url(appendSlash(record.serverUrl) + QLatin1String(TokenPath));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("appuniqid"), QString::fromLatin1(AppId));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("appid", "2001");
    // The signature covers the same id that the query carries; the two have to be changed
    // together.
    request.setRawHeader("appsign", appSign(QString::fromLatin1(AppId)).toLatin1());

    const Answer answer = finishReply(m_manager->post(request, QByteArray()), replyWaitMs(TokenWaitMs));
    if (!answer.answered) {
        qDebug() << "ReportAPISevice::getStsToken failed due to Network Time out";
        reportEvent(QStringLiteral("ripcord:ReportAPISevice-getStsToken-net-error"));
        return false;
    }
    JsonReader reader(QString::fromUtf8(answer.body));
    // This call reports success as "200", unlike the two upload calls, which answer "1".
    if (reader.getString(QStringLiteral("status")) != QLatin1String("200")) {
        qDebug().noquote() << "ReportAPISevice::getStsToken refused:" << QString::fromUtf8(answer.body);
        return false;
    }
    const QString keyId = reader.getString(QStringLiteral("AccessKeyId"));
    const QString keySecret = reader.getString(QStringLiteral("AccessKeySecret"));
    const QString token = reader.getString(QStringLiteral("SecurityToken"));
    const QString expiration = reader.getString(QStringLiteral("Expiration"));
    // Credentials, bucket and endpoint come from one reply and are replaced together, so the next
    // put does not mix two grants.
    m_oss->setCredentials(keyId, keySecret, token, expiration);
    m_oss->setBucket(reader.getString(QStringLiteral("OssBucket")));
    m_oss->setEndpoint(reader.getString(QStringLiteral("OssServer")));
    return true;
}

bool ReportAPISevice::uploadViaOss(const UploadRecord &record)
{
    if (!m_manager) {
        return false;
    }
    // Made once and passed on: a second objectKey call could name another object than the one just
    // stored.
    const QString key = objectKey(record);
    // The record call follows either way, but a file that never reached the
    // storage has not been uploaded: it must stay for the next attempt.
    const bool stored = m_oss->putObjectFromFile(key, record.filePath);
    qDebug().noquote() << "==upload== oss_key:" + key + "oss_path:" + record.filePath;
    const bool recorded = uploadFileToOss(record, key);
    return stored && recorded;
}

// Tells the server about the stored object. When no signed address can be made, the call still
// goes out with an empty "fileurl", and the result depends on the server's status alone.
bool ReportAPISevice::uploadFileToOss(const UploadRecord &record, const QString &objectKey)
{
    QString address;
    if (m_oss->generateSignedUrl(objectKey, address)) {
        qDebug() << "Generate OSS Url Succeed";
    } else {
        qDebug() << "Generate OSS Url Failed";
    }
    if (!m_manager) {
        return false;
    }

    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    addRecordFields(multipart.get(), record);
    addFormField(multipart.get(), QStringLiteral("fileurl"), address);
    qDebug().noquote() << QLatin1String("ReportAPISevice:clientdebugfilesave:param:filetype:") + record.fileType +
                              QLatin1String(",md5:") + record.fileSign + QLatin1String(",version:") + record.version +
                              QLatin1String(",guid:") + record.guid + QLatin1String(",userid:") + record.userId +
                              QLatin1String(",instid:") + record.institutionId + QLatin1String(",description:") +
                              record.description + QLatin1String(",ip:127.0.0.1,fileurl:") + address;

    QNetworkRequest request(QUrl(appendSlash(record.serverUrl) + QLatin1String(RecordPath)));
    QNetworkReply *reply = m_manager->post(request, multipart.get());
    multipart.release()->setParent(reply);
    const Answer answer = finishReply(reply, replyWaitMs(UploadWaitMs));
    if (!answer.answered) {
        qDebug().noquote() << "ReportAPISevice::uploadFile net error" << answer.error;
        reportEvent(QStringLiteral("ripcord:ReportAPISevice-uploadFile-net-error"));
        return false;
    }
    qDebug().noquote() << "ReportAPISevice::uploadFile ret:" << QString::fromUtf8(answer.body);
    return replyStatus(answer.body) == QLatin1String("1");
}

// The result is inverted against what the name suggests: false means finished, whether well or
// with an error. The finished signal is handed to waitUntil along with the condition and the time
// limit.
bool ReportAPISevice::waitForReply(QNetworkReply *reply, int milliseconds)
{
    const bool finished = waitUntil([reply] { return reply->isFinished(); }, milliseconds, reply, SIGNAL(finished()));
    if (finished) {
        return false;
    }
    // Ends the request while its manager still exists; the caller reads and
    // releases the reply before the manager is replaced.
    reply->abort();
    return true;
}

// The reply must not be used after this returns, as it is already marked for deletion. An answered
// result only means there was no network error; the callers still check the status in the body.
ReportAPISevice::Answer ReportAPISevice::finishReply(QNetworkReply *reply, int milliseconds)
{
    Answer answer;
    const bool timedOut = waitForReply(reply, milliseconds);
    // Tested before the reply's own error, since abort sets a cancellation error that would hide
    // the time-out.
    if (timedOut) {
        answer.error = QStringLiteral("time out");
    } else if (reply->error() != QNetworkReply::NoError) {
        // Qt reports HTTP statuses such as 404 or 500 as errors too, so their bodies are not read.
        answer.error = reply->errorString();
    } else {
        answer.answered = true;
        answer.body = reply->readAll();
    }
    reply->deleteLater();
    if (timedOut) {
        // A manager that let a request hang is not trusted with the next one.
        m_manager.reset(new QNetworkAccessManager);
    }
    return answer;
}

void ReportAPISevice::closeUploadFile(const QString &path)
{
    // take also forgets the path. The pointer is null when the path is unknown or the file was
    // already deleted with its reply, and then there is nothing to close.
    const QPointer<QFile> file = m_openUploadFiles.take(path);
    if (file) {
        file->close();
    }
}

QString ReportAPISevice::replyStatus(const QByteArray &body)
{
    JsonReader reader(QString::fromUtf8(body));
    // A body without a status gives empty text, which fails the callers' comparison with "1".
    return reader.getString(QStringLiteral("status"));
}

} // namespace ripcord
