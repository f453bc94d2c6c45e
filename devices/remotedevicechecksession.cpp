#include "devices/remotedevicechecksession.h"

#include "stream/streamcontextsignal.h"

#include <QDebug>

namespace {
RemoteDeviceCheckSession *s_session = nullptr;
}

void RemoteDeviceCheckSession::initialize()
{
    if (s_session) {
        return;
    }
    qDebug() << "RemoteDeviceCheckSession::initialize";
    s_session = new RemoteDeviceCheckSession();
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed, s_session,
            &RemoteDeviceCheckSession::onStreamContextInitialized);
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized, s_session,
            &RemoteDeviceCheckSession::onStreamContextUninitialized);
}

RemoteDeviceCheckSession *RemoteDeviceCheckSession::instance()
{
    return s_session;
}

void RemoteDeviceCheckSession::onStreamContextInitialized()
{
    m_streamReady = true;
}

void RemoteDeviceCheckSession::onStreamContextUninitialized()
{
    m_streamReady = false;
}
