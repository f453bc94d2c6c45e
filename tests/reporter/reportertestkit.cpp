/*
 * Prepares input for the reporter's tests and turns what the fakes received into plain lists that
 * are easy to compare. The functions keep no state between calls; ClockDriver does, through a
 * timer that runs as long as the object lives.
 */
#include "reportertestkit.h"

#include "foundation/localsocketmsg.h"
#include "foundation/uploadpara.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <quazip.h>

// Replaces existing content. The file closes on return, so the caller can read it at once.
QString writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

QByteArray stsTokenReply(const QDateTime &expiresUtc, const QString &endpoint, const QByteArray &status)
{
    // Qt::ISODate writes the closing Z only for a time whose spec is UTC, so expiresUtc must
    // really be in UTC.
    return "{\"status\":" + status + ",\"AccessKeyId\":\"" + TestGrant::KeyId.toUtf8() + "\",\"AccessKeySecret\":\"" +
           TestGrant::Secret.toUtf8() + "\",\"SecurityToken\":\"" + TestGrant::Token.toUtf8() + "\",\"Expiration\":\"" +
           expiresUtc.toString(Qt::ISODate).toUtf8() + "\",\"OssBucket\":\"" + TestGrant::Bucket.toUtf8() +
           "\",\"OssServer\":\"" + endpoint.toUtf8() + "\"}";
}

UploadPara hostTask(const QString &cmdType, const QString &serverUrl, const QString &description)
{
    UploadPara task(UploadPara::Form::Reporter);
    task.cmdType = cmdType;
    task.serverUrl = serverUrl;
    task.guid = QStringLiteral("machine-1");
    task.masterName = QStringLiteral("Lumora");
    task.version = QStringLiteral("1.6.4.0");
    task.institutionId = QStringLiteral("7");
    task.userId = QStringLiteral("u42");
    task.description = description;
    task.noUpload = QStringLiteral("0");
    return task;
}

// Bytes that do not open as an archive give an empty list, the same as an archive without entries.
QStringList archiveEntries(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QuaZip zip(&buffer);
    QStringList names;
    if (zip.open(QuaZip::mdUnzip)) {
        names = zip.getFileNameList();
    }
    names.sort();
    return names;
}

QStringList partNames(const HttpFakeRequest &request)
{
    QStringList names;
    for (const HttpFakePart &part : request.parts) {
        names.append(QString::fromUtf8(part.name));
    }
    return names;
}

QList<HttpFakeRequest> requestsTo(const HttpFake &fake, const QString &path)
{
    QList<HttpFakeRequest> found;
    for (const HttpFakeRequest &request : fake.requests()) {
        if (request.path == path) {
            found.append(request);
        }
    }
    return found;
}

QStringList reportedEvents(const HttpFake &reports)
{
    QStringList texts;
    for (const HttpFakeRequest &request : reports.requests()) {
        // A request without "extra" adds an empty text, so positions match the requests.
        texts.append(request.query.queryItemValue(QStringLiteral("extra"), QUrl::FullyDecoded));
    }
    return texts;
}

bool sendRawFrame(const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(reporterServerName());
    if (!socket.waitForConnected(5000)) {
        return false;
    }
    socket.write(bytes);
    // True means the bytes were written, not that the reporter has handled them.
    const bool written = socket.waitForBytesWritten(5000);
    socket.disconnectFromServer();
    return written;
}

ClockDriver::ClockDriver(FakeClock &clock, qint64 stepMs)
{
    // The clock is held by reference and must outlive the driver.
    QObject::connect(&m_timer, &QTimer::timeout, [&clock, stepMs] { clock.advance(stepMs); });
    // Ticks need a running event loop; the fake clock stands still while the thread blocks. At the
    // default step, 50 ticks make one second.
    m_timer.start(1);
}
