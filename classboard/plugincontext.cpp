/*
 * Holds the class board and stream session that are attached to it and supplies default behaviour
 * for the classroom hooks. Attaching a session also announces it by signal, while attaching a
 * board is silent. The class event hooks do nothing here, and of the two factories only the one
 * for the document SDK makes an object.
 */
#include "model/plugincontext.h"

#include "classboard/classboard.h"
#include "documents/web/ovdocjssdk.h"
#include "stream/streamsession.h"

PluginContext::PluginContext(QObject *parent)
    : QObject(parent)
{}

PluginContext::~PluginContext() = default;

void PluginContext::attachClassBoard(ClassBoard *board)
{
    m_classBoard = board;
}

void PluginContext::attachStreamSession(StreamSession *session)
{
    // Stored before the signal goes out, so a slot that calls streamSession() already gets the new
    // session.
    m_streamSession = session;
    emit signal_streamSessionAttached(session);
}

void PluginContext::onClassCommand(const QString &, const QString &) {}

void PluginContext::joinClassRoom(const ClassEntry *) {}

void PluginContext::checkRoomStatus(const ClassEntry *) {}

void PluginContext::onUserJoined(User *) {}

void PluginContext::classStarted(const ClassEntry *) {}

void PluginContext::classEnd(const ClassEntry *) {}

void PluginContext::classStatusUpdated(const ClassEntry *) {}

void PluginContext::setSpeakingTime(int) {}

void PluginContext::sendDocMessage(const QString &, const QString &) {}

OvDocJSSDK *PluginContext::createDocJSSDK(QWebView *view, SlideAdapter *adapter)
{
    // The SDK object is tied to this context through its first argument. Each call makes a new
    // one.
    return new OvDocJSSDK(this, view, adapter);
}

ClientWebAdapterPlugin *PluginContext::createClientWebAdapterPlugin(QObject *, const QString &)
{
    // There is no web adapter at this level, so callers must be ready for null.
    return nullptr;
}

ClassBoard *PluginContext::classBoard() const
{
    return m_classBoard.data();
}

StreamSession *PluginContext::streamSession() const
{
    return m_streamSession.data();
}
