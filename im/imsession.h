#pragma once

#include <QObject>
#include <QString>

// The class's instant-messaging session over the message channel. The base
// keeps the five join texts that later leave and re-join messages repeat;
// DefaultImSession talks to the channel. GUI thread only.
class ImSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Keeps the join texts and returns true; sends nothing.
    virtual bool join(const QString &actorId, const QString &actorName, const QString &actorType, const QString &appId,
                      const QString &roomId);

    void stopReceiving() { m_receivingStopped = true; }
    bool isReceivingStopped() const { return m_receivingStopped; }
    virtual bool canSend() const { return false; }
    virtual bool isSessionStarted() const { return false; }
    // A join was kept (its actor id is neither null nor empty).
    bool hasSavedJoin() const { return !m_actorId.isEmpty(); }
    virtual bool isPartialMode() const { return false; }

signals:
    void signal_joined(const QString &roomId);

protected:
    QString m_actorId;
    QString m_actorName;
    QString m_actorType;
    QString m_appId;
    QString m_roomId;
    bool m_receivingStopped = false;
};
