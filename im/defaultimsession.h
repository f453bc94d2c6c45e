#pragma once

#include "im/imsession.h"

#include <QHash>
#include <QStringList>

// The process-wide IM session. The client context makes it once at start-up
// and it lives for the whole run (never deleted). A session that is not open
// on the message channel refuses to join. GUI thread only.
class DefaultImSession : public ImSession
{
    Q_OBJECT

public:
    // Becomes the instance; made once by the client context.
    DefaultImSession();
    ~DefaultImSession() override;

    // Null until the client context made it.
    static DefaultImSession *instance();

    // Joins the room once while the session is open; false otherwise, with
    // the reason in the log.
    bool join(const QString &actorId, const QString &actorName, const QString &actorType, const QString &appId,
              const QString &roomId) override;

    bool canSend() const override { return m_sendingEnabled && m_sessionStarted; }
    bool isSessionStarted() const override { return m_sessionStarted; }
    bool isPartialMode() const override { return m_partialMode && m_sessionStarted; }

private:
    QString m_extra;
    QHash<QString, QString> m_table;
    QStringList m_list;
    bool m_open = false;
    bool m_joined = false;
    bool m_partialMode = false;
    bool m_sessionStarted = false;
    bool m_sendingEnabled = false;
    bool m_leaving = false;
};
