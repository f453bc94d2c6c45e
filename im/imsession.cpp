#include "im/imsession.h"

#include "im/defaultimsession.h"

#include <QCoreApplication>

void ImSession::create()
{
    if (!DefaultImSession::instance()) {
        // The application object owns the session: it ends with the process's
        // event loop, after every window that talks to it.
        auto *session = new DefaultImSession();
        session->setParent(QCoreApplication::instance());
    }
}

bool ImSession::join(const QString &actorId, const QString &actorName, const QString &actorType, const QString &appId,
                     const QString &roomId)
{
    m_actorId = actorId;
    m_actorName = actorName;
    m_actorType = actorType;
    m_appId = appId;
    m_roomId = roomId;
    return true;
}

void ImSession::clearJoinTexts()
{
    m_actorId.clear();
    m_actorName.clear();
    m_actorType.clear();
    m_appId.clear();
    m_roomId.clear();
}
