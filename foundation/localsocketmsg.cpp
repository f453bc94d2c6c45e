/*
 * Builds the per-user socket path, converts a frame to JSON text and back, and sends a single
 * frame over a connection that is ended afterwards, whichever result sendFrame returns.
 */
#include "foundation/localsocketmsg.h"

#include "foundation/clock.h"
#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"
#include "platform/os/userfolders.h"

#include <QLocalSocket>

#include <algorithm>

QString reporterServerName()
{
    const QString folder = platform::os::userRuntimeFolder();
    if (folder.isEmpty()) {
        return QString();
    }
    return folder + QStringLiteral("/2639f41d-ce3f-4eda-a65f-7a9647a27906");
}

QString LocalSocketMsg::toJson() const
{
    JsonWriter writer;
    writer.setString(QStringLiteral("data"), data);
    writer.setInt(QStringLiteral("index"), index);
    writer.setInt(QStringLiteral("needAck"), needAck);
    return writer.toJsonString();
}

LocalSocketMsg LocalSocketMsg::fromJson(const QString &text)
{
    JsonReader reader(text);
    LocalSocketMsg msg;
    msg.index = reader.getInt(QStringLiteral("index"), 0);
    msg.needAck = reader.getInt(QStringLiteral("needAck"), 0);
    msg.data = reader.getString(QStringLiteral("data"));
    return msg;
}

FrameSend sendFrame(QLocalSocket &socket, const LocalSocketMsg &msg, int waitMs)
{
    // A negative count means the write failed; it skips the wait below and ends in the abort.
    const qint64 written = socket.write(msg.toBytes());
    const qint64 deadlineMs = Clock::nowMs() + waitMs;
    bool flushed = written >= 0;
    while (flushed && socket.bytesToWrite() > 0) {
        // If the clock is set back, the difference grows past waitMs; the cap keeps each single
        // wait within waitMs.
        const qint64 remainingMs = std::min<qint64>(deadlineMs - Clock::nowMs(), waitMs);
        if (remainingMs <= 0 || !socket.waitForBytesWritten(static_cast<int>(remainingMs))) {
            // A wait that ran out or failed still counts as flushed when the buffer is already
            // empty.
            flushed = socket.bytesToWrite() == 0;
            break;
        }
    }
    if (!flushed) {
        socket.abort();
        return FrameSend::NotFlushed;
    }
    socket.disconnectFromServer();
    socket.close();
    return written > 0 ? FrameSend::Sent : FrameSend::NothingWritten;
}
