#include "im/defaultimsession.h"

#include <QDebug>

namespace {

DefaultImSession *s_session = nullptr;

} // namespace

DefaultImSession::DefaultImSession()
{
    s_session = this;
}

DefaultImSession::~DefaultImSession()
{
    if (s_session == this) {
        s_session = nullptr;
    }
}

DefaultImSession *DefaultImSession::instance()
{
    return s_session;
}

bool DefaultImSession::join(const QString &actorId, const QString &actorName, const QString &actorType,
                            const QString &appId, const QString &roomId)
{
    if (!m_open) {
        qDebug() << "DefaultImSession::join: session is not open";
        return false;
    }
    if (m_joined) {
        qDebug() << "DefaultImSession::join: session have joined";
        return false;
    }
    return ImSession::join(actorId, actorName, actorType, appId, roomId);
}
