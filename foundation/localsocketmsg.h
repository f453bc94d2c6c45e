#pragma once

#include <QByteArray>
#include <QString>

class QLocalSocket;

// The crash reporter's local server: its fixed name as a full path in the
// user's runtime folder, so that every account has a reporter of its own. The
// client sends to it and the reporter listens on it (and reaches an already
// running reporter by it). Empty when the user has no private runtime folder:
// a socket in the shared temporary folder would let one account's reporter
// shut out another's.
QString reporterServerName();

// One frame between the classroom client and the crash reporter, one frame per
// connection. On the wire it is the compact JSON text {"data","index","needAck"}
// as UTF-8 bytes with nothing before or after it.
struct LocalSocketMsg
{
    int index = 0;
    // 1 asks the receiver to send the frame text back before it disconnects.
    int needAck = 0;
    QString data;

    QString toJson() const;
    QByteArray toBytes() const { return toJson().toUtf8(); }

    // Never fails: a text that is not a JSON object gives index 0, needAck 0
    // and empty data; numbers given as text are converted.
    static LocalSocketMsg fromJson(const QString &text);
};

// How sendFrame left a connection.
enum class FrameSend {
    Sent,           // every byte left; the connection was closed
    NothingWritten, // the write took no byte; the connection was closed
    NotFlushed      // the bytes had not left within the wait; the connection was aborted
};

// Writes the frame on a connected socket and waits, up to waitMs of the
// process clock, until its bytes have left; then disconnects and closes the
// socket. Blocks the calling thread.
FrameSend sendFrame(QLocalSocket &socket, const LocalSocketMsg &msg, int waitMs);
