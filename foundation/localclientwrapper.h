#pragma once

#include <QObject>
#include <QString>

// Blocking sender of single frames, for a program that must know at once
// whether another instance took its message (the crash reporter's hand-over
// to an already running reporter).
class LocalClientWrapper : public QObject
{
    Q_OBJECT

public:
    explicit LocalClientWrapper(QObject *parent = nullptr);

    // Sends one frame {index, needAck 0, data} on a new connection and blocks
    // the calling thread: up to timeoutSeconds for a connection the server has
    // not yet taken, then up to 30 s for the write. A name nobody listens on
    // fails at once. True when the frame was written; the index is used up
    // once connected, whatever the write gives.
    bool synchSendDataToServer(const QString &serverName, const QString &data, int timeoutSeconds);

    static constexpr int WriteWaitMs = 30000;

private:
    int m_nextIndex = 0;
};
