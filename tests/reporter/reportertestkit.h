#pragma once

#include "fakeclock.h"
#include "httpfake.h"
#include "logcapture.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

class UploadPara;

// Small fixtures the reporter's tests share.

// The temporary storage grant the fake token service hands out and the fake
// object storage accepts. The token carries characters that need encoding.
namespace TestGrant {
const QString Bucket = QStringLiteral("ripcord-logs");
const QString KeyId = QStringLiteral("STS.NKx1");
const QString Secret = QStringLiteral("s3cret");
const QString Token = QStringLiteral("CAIS+token/==");
} // namespace TestGrant

// A reply of the token service handing out TestGrant for the storage server at
// endpoint until expiresUtc; status is the raw JSON value of "status".
QByteArray stsTokenReply(const QDateTime &expiresUtc, const QString &endpoint, const QByteArray &status = "200");

// An upload task of the host "Lumora" against the upload API at serverUrl.
UploadPara hostTask(const QString &cmdType, const QString &serverUrl, const QString &description);

// Writes a file, making its folders; gives the path back.
QString writeFile(const QString &path, const QByteArray &content);

// The sorted entry names of a ZIP archive held in memory.
QStringList archiveEntries(const QByteArray &bytes);

// The names of a multipart request's parts, in arrival order.
QStringList partNames(const HttpFakeRequest &request);

// The requests a fake received on one path.
QList<HttpFakeRequest> requestsTo(const HttpFake &fake, const QString &path);

// The event texts (the "extra" values) a fake report server received.
QStringList reportedEvents(const HttpFake &reports);

// Sends raw bytes as one frame to the reporter's local server; false when
// nobody listens or the bytes could not be written.
bool sendRawFrame(const QByteArray &bytes);

// Moves a fake clock on by stepMs every millisecond of real time, so that
// waits and time-outs measured on the process clock pass in moments.
class ClockDriver
{
public:
    explicit ClockDriver(FakeClock &clock, qint64 stepMs = 20);

private:
    QTimer m_timer;
};
