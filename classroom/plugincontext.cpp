/*
 * Gives the variant hooks their default behaviour: a stream session is stored and announced, a
 * plain courseware SDK is handed out, and the remaining hooks do nothing or return null.
 */
#include "classroom/plugincontext.h"

#include "stream/streamsession.h"
#include "docs/web/ovdocjssdk.h"

PluginContext::PluginContext(QObject *parent)
    : QObject(parent)
{}

PluginContext::~PluginContext() = default;

void PluginContext::setSpeakingTime(int seconds)
{
    Q_UNUSED(seconds)
}

ClientWebAdapterPlugin *PluginContext::createClientWebAdapterPlugin(QObject *target, const QString &callbackName)
{
    Q_UNUSED(target)
    Q_UNUSED(callbackName)
    return nullptr;
}

void PluginContext::attachStreamSession(StreamSession *session)
{
    // Stored before the signal goes out, so a directly connected slot that calls streamSession()
    // already gets the new session.
    m_streamSession = session;
    emit signal_streamSessionAttached(session);
}

StreamSession *PluginContext::streamSession() const
{
    return m_streamSession.data();
}

void PluginContext::checkRoomStatus(const ClassEntry *) {}

OvDocJSSDK *PluginContext::createDocJSSDK(QWebView *view, SlideAdapter *adapter)
{
    return new OvDocJSSDK(this, view, adapter);
}

void PluginContext::onClassCommand(const QString &, const QString &) {}
