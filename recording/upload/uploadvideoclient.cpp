/*
 * Finds the recorded video urls of a class and hands upload requests to a separate uploader
 * program. The client starts that program, connects to it over a local socket and exchanges
 * little-endian frames that have a fixed header but no length. Urls come from m_urlCache, which is
 * filled by url tables from the socket, by a table file read on a native message, or by an HTTP
 * query when the class is not cached. Program and connection have separate states,
 * m_programStarted and m_connected, and sendUploadRequest tries to bring up whichever is down
 * before it writes.
 */
#include "recording/upload/uploadvideoclient.h"

#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "platform/os/windowbus.h"

#include <QDataStream>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr qint32 kRequest = 4097;
constexpr qint32 kUrlTable = 4098;
constexpr qint32 kAck = 4099;
constexpr int kHeaderBytes = 12;
constexpr int kConnectWaitMs = 1000;
constexpr int kStartWaitMs = 1200;
constexpr int kConnectDelayMs = 3000;
constexpr int kListWaitMs = 60000;
const char kProgram[] = "uploadVideo";

// Writes a 12-byte header of three 32-bit numbers, the type, 1 and 0, then the texts in
// QDataStream's form: a 4-byte length in bytes and UTF-16 characters. frame(kAck) is the header
// alone. With no total length in the frame, a reader finds its end only by parsing it.
QByteArray frame(qint32 type, const QStringList &texts = {})
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << type << qint32(1) << qint32(0);
    for (const QString &text : texts) {
        stream << text;
    }
    return bytes;
}

// A URL table: whole, partial (the rest comes with a later read), or
// refused: a negative count, or one larger than the bytes a frame can hold.
enum class TableRead { Whole, Partial, Refused };

constexpr qint64 kMaxFrameBytes = 64 * 1024 * 1024;

// The product is taken in 64 bits, so a huge count cannot overflow past the check. At eight bytes
// each, 8388608 entries are exactly 64 MiB and still pass; 8388609 are refused.
bool countRefused(qint32 count, int minBytesEach)
{
    return count < 0 || qint64(count) * minBytesEach > kMaxFrameBytes;
}

// Reads a class count, then for each class its id, a url count and the urls. One class "A" with
// the one url "u" takes 4 + 6 + 4 + 6 = 20 bytes. On Partial or Refused the table may already hold
// some classes, so callers use it only after Whole. A class id that occurs twice keeps its last
// list.
TableRead readTable(QDataStream &stream, QHash<QString, QStringList> &table)
{
    qint32 classes = 0;
    stream >> classes;
    if (stream.status() != QDataStream::Ok) {
        return TableRead::Partial;
    }
    // A class takes at least eight bytes: its id's length and its count.
    if (countRefused(classes, 8)) {
        return TableRead::Refused;
    }
    for (qint32 i = 0; i < classes; ++i) {
        QString classId;
        qint32 urls = 0;
        stream >> classId >> urls;
        if (stream.status() != QDataStream::Ok) {
            return TableRead::Partial;
        }
        if (countRefused(urls, 4)) {
            return TableRead::Refused;
        }
        QStringList list;
        for (qint32 j = 0; j < urls; ++j) {
            QString url;
            stream >> url;
            if (stream.status() != QDataStream::Ok) {
                return TableRead::Partial;
            }
            list << url;
        }
        table.insert(classId, list);
    }
    return TableRead::Whole;
}

} // namespace

uploadVideoClient::uploadVideoClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QLocalSocket(this))
    , m_startWaitMs(kStartWaitMs)
{
    connect(NotificationCenter::instance(), &NotificationCenter::signal_nativeMessage, this,
            &uploadVideoClient::nativeMessage);
}

// Used as the name of the local socket, not to start anything: init() runs kProgram from the
// application's own folder.
QString uploadVideoClient::serverPath()
{
    return runtimeFolder() + QStringLiteral("/uploadVideo.exe");
}

QString uploadVideoClient::tablePath()
{
    return runtimeFolder() + QStringLiteral("/file.dat");
}

QString uploadVideoClient::runtimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::TempLocation) : folder;
}

// Blocks for up to kConnectWaitMs. After a failed attempt the socket stays for the next one, and
// the unique connections keep a repeated call from making each slot run twice per signal. After a
// disconnect m_socket is null and a new one is made here.
bool uploadVideoClient::init(const QString &serverName)
{
    if (m_connected) {
        return true;
    }
    if (!m_socket) {
        m_socket = new QLocalSocket(this);
    }
    connect(m_socket, &QLocalSocket::connected, this, &uploadVideoClient::slotConnected, Qt::UniqueConnection);
    connect(m_socket, &QLocalSocket::disconnected, this, &uploadVideoClient::slotDisconnected, Qt::UniqueConnection);
    connect(m_socket, &QLocalSocket::readyRead, this, &uploadVideoClient::slotReadyRead, Qt::UniqueConnection);
    m_socket->connectToServer(serverName, QIODevice::ReadWrite);
    m_connected = m_socket->waitForConnected(kConnectWaitMs);
    return m_connected;
}

// Returns true only if the program reported its start within the wait. A false result can also
// mean that it is still starting; the started handler then sets m_programStarted later, and
// further calls do not launch a second one.
bool uploadVideoClient::init()
{
    if (m_programStarted) {
        return true;
    }
    if (m_process) {
        // Slower to start than the wait: still the one program on its way,
        // which reports its start itself.
        return false;
    }
    auto *process = new QProcess(this);
    m_process = process;
    connect(process, &QProcess::started, this, [this, process] {
        if (process == m_process) {
            m_programStarted = true;
        }
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A program that fails to start never emits finished, so it has to be dropped here;
        // otherwise m_process would stay set and block every later start.
        if (error == QProcess::FailedToStart) {
            dropProcess(process);
        }
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &uploadVideoClient::slotProcessFinished);
    process->start(utility::applicationDirPath() + QLatin1Char('/') + QLatin1String(kProgram), QStringList());
    process->waitForStarted(m_startWaitMs);
    // Connects later because a started process need not be listening on its socket yet. If
    // sendUploadRequest has connected in the meantime, this call returns at once.
    QTimer::singleShot(kConnectDelayMs, this, [this] { init(serverPath()); });
    return m_programStarted;
}

// Can hold the GUI for about 2.2 seconds when nothing is up: 1200 ms for the start and 1000 ms for
// the connection. The request is written once, after both attempts, and is not kept for a later
// connection.
void uploadVideoClient::sendUploadRequest(const QString &first, const QString &second, const QString &third)
{
    if (!m_programStarted) {
        init();
    }
    if (!m_connected) {
        init(serverPath());
    }
    ClientContext *context = ClientContext::instance();
    const QString server = context ? context->configParam(QStringLiteral("uploadVideoServerUrl")) : QString();
    const QString language = context ? context->language() : QString();
    write(frame(kRequest, {first, second, third, server, language}));
}

bool uploadVideoClient::write(const QByteArray &bytes)
{
    if (!m_socket) {
        return false;
    }
    return m_socket->write(bytes) == bytes.size();
}

void uploadVideoClient::slotReadyRead()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket) {
        socket = m_socket;
    }
    if (!socket) {
        return;
    }
    m_buffer += socket->readAll();
    parseFrames();
}

// Handles as many whole frames as the buffer holds. An incomplete frame stays in m_buffer
// untouched and is parsed again from its header after the next read, so bytes are removed only
// once a frame's end is known.
void uploadVideoClient::parseFrames()
{
    while (m_buffer.size() >= kHeaderBytes) {
        QDataStream stream(m_buffer);
        stream.setByteOrder(QDataStream::LittleEndian);
        qint32 type = 0, one = 0, zero = 0;
        stream >> type >> one >> zero;
        if (type == kRequest) {
            qint32 notice = 0;
            stream >> notice;
            if (stream.status() != QDataStream::Ok) {
                return; // the rest comes with the next read
            }
            // A notice is 16 bytes, the header and one number. The number is read only to make
            // sure that it has arrived, and the answer is a bare kAck.
            m_buffer.remove(0, kHeaderBytes + 4);
            write(frame(kAck));
        } else if (type == kUrlTable) {
            QHash<QString, QStringList> table;
            const TableRead read = readTable(stream, table);
            if (read == TableRead::Partial) {
                return;
            }
            if (read == TableRead::Refused) {
                if (!m_refusalLogged) {
                    qWarning() << "uploadVideoClient: a url table count larger than its bytes, dropped";
                    m_refusalLogged = true;
                }
                // Frames carry no length: the refused header and count go,
                // what follows is read as the next frame.
                m_buffer.remove(0, int(stream.device()->pos()));
                continue;
            }
            m_buffer.remove(0, int(stream.device()->pos()));
            // The new table replaces the whole cache, including lists that recordedVideoUrls
            // stored from the server. A table of zero classes therefore empties it.
            m_urlCache = table;
        } else {
            m_buffer.remove(0, kHeaderBytes);
        }
    }
}

void uploadVideoClient::slotConnected()
{
    m_connected = true;
    emit sigUploadVideoServerConnected();
}

// The socket is the sender of this signal, so it is deleted later rather than at once. The buffer
// goes too: half a frame from this connection would shift the parsing of the next one's frames.
void uploadVideoClient::slotDisconnected()
{
    m_connected = false;
    if (m_socket) {
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_buffer.clear();
}

void uploadVideoClient::slotProcessFinished(int, QProcess::ExitStatus)
{
    auto *process = qobject_cast<QProcess *>(sender());
    dropProcess(process ? process : m_process.data());
}

// A process that is no longer the current one is only deleted, so its late signals cannot reset
// the state of its successor. Dropping the current one clears both flags, and the next
// sendUploadRequest starts and connects again.
void uploadVideoClient::dropProcess(QProcess *process)
{
    if (!process) {
        return;
    }
    process->deleteLater();
    if (process != m_process) {
        return;
    }
    m_process = nullptr;
    m_programStarted = false;
    m_connected = false;
}

void uploadVideoClient::nativeMessage(const platform::os::NativeMessage &msg)
{
    if (msg.message != 1101 || msg.lParam != 1) {
        return;
    }
    QFile file(tablePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    QDataStream stream(&file);
    QHash<QString, QStringList> table;
    // The file holds a bare table without the frame header. It is read in one go, so Partial means
    // a file that is cut short here, and the cache then stays as it was.
    if (readTable(stream, table) == TableRead::Whole) {
        m_urlCache = table;
    }
}

// A cached list is returned as it is, even an empty one, without using the token. Otherwise the
// call waits for the server. An incomplete answer, such as two records when the first one's
// fileNum is 3, gives an empty list and is not cached, so the next call asks again.
QStringList uploadVideoClient::recordedVideoUrls(const QString &classId, const QString &token)
{
    if (m_urlCache.contains(classId)) {
        return m_urlCache.value(classId);
    }
    QList<Record> records;
    if (!fetchRecordedVideos(classId, token, records) || records.isEmpty() ||
        records.size() < records.first().fileNum) {
        return {};
    }
    QStringList urls;
    for (const Record &record : qAsConst(records)) {
        urls << record.fileUrl;
    }
    m_urlCache.insert(classId, urls);
    return urls;
}

// Looks synchronous to the caller, but runs a nested event loop for up to kListWaitMs, so other
// slots of this object can run before it returns. Records are added only when the reply has no
// error and its status is "1"; a time-out returns false.
bool uploadVideoClient::fetchRecordedVideos(const QString &classId, const QString &token, QList<Record> &records)
{
    ClientContext *context = ClientContext::instance();
    auto *network = new QNetworkAccessManager(this);
    QNetworkRequest request(
        QUrl(QStringLiteral("%1/file/get/recordvideo")
                 .arg(context ? context->configParam(QStringLiteral("uploadVideoServerUrl")) : QString())));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto addPart = [body](const char *name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
        part.setBody(value.toUtf8());
        body->append(part);
    };
    addPart("class_id", classId);
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (entry && entry->isInstitutionClass()) {
        const User *user = context->currentUser();
        addPart("institution_id", context->appId());
        addPart("user_id", user ? user->id() : QString());
        addPart("lesson_id", entry->id());
        addPart("lesson_type", QStringLiteral("0"));
        addPart("third_token", token);
    }
    QNetworkReply *reply = network->post(request, body);
    // The multipart body must live until the request is done, so the reply owns it and deletes it
    // along with itself.
    body->setParent(reply);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(kListWaitMs);
    if (!reply->isFinished()) {
        loop.exec();
    }
    bool ok = false;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        JsonReader json(QString::fromUtf8(reply->readAll()));
        if (json.getString(QStringLiteral("status")) == QLatin1String("1")) {
            for (const QVariant &item : json.getVariantList(QStringLiteral("data"))) {
                const QVariantMap map = item.toMap();
                records << Record{
                    map.value(QStringLiteral("class_id")).toString(), map.value(QStringLiteral("filename")).toString(),
                    map.value(QStringLiteral("fileurl")).toString(), map.value(QStringLiteral("filemark")).toString(),
                    map.value(QStringLiteral("filenum")).toInt()};
            }
            // The order of the urls that recordedVideoUrls returns comes from this sort by file
            // name, as does the record whose fileNum it checks.
            std::sort(records.begin(), records.end(),
                      [](const Record &a, const Record &b) { return a.fileName < b.fileName; });
            ok = true;
        }
    }
    // Ends a request that ran into the time limit; for a finished reply it changes nothing.
    reply->abort();
    reply->deleteLater();
    network->deleteLater();
    return ok;
}
