#include "stream/streamcontextmanager.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/user.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"

#include <QDebug>
#include <QTimer>

StreamContextManager *StreamContextManager::instance()
{
    static StreamContextManager *s_instance = nullptr;
    if (!s_instance) {
        s_instance = new StreamContextManager();
    }
    return s_instance;
}

void StreamContextManager::initializeStreamContext()
{
    qDebug() << "StreamContextManager::initializeStreamContext";
    if (!m_initialized) {
        m_initialized = true;
        connect(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed, this,
                &StreamContextManager::streamContextInitializeFailed);
    }
}

void StreamContextManager::uninitializeStreamContext()
{
    uninitializeRunning();
    m_currentService.clear();
    qDebug() << "StreamContextManager::uninitializeStreamContext";
}

void StreamContextManager::uninitializeRunning()
{
    qDebug() << "stream context uninitialing?" << StreamContext::isInitialized();
    if (StreamContext::isInitialized() && StreamContext::current()) {
        StreamContext::setUninitializing(true);
        StreamContext::setInitialized(false);
        StreamContext::current()->deleteLater();
        StreamContext::setCurrent(nullptr);
        StreamContext::setUninitializing(false);
        emit StreamContextSignal::instance()->signal_uninitialized();
    }
}

void StreamContextManager::streamContextInitializeFailed()
{
    m_currentService.clear();
    m_pendingService.clear();
}

QString StreamContextManager::updateStreamContext(bool rejoin)
{
    ClientContext *context = ClientContext::instance();
    QString service = context ? context->configParam(QStringLiteral("streamService")) : QString();
    qDebug().noquote() << "StreamContextManager::updateStreamContext: " + service;
    if (context && context->classMode() == 3) {
        const ClassEntry *entry = context->currentClass();
        const User *user = context->currentUser();
        const bool backupMix = context->configParam(QStringLiteral("backupMixStream")) == QLatin1String("true");
        const bool lianMai = entry && entry->needLianMai();
        bool coHosting = false;
        if (user && user->isTeacher()) {
            coHosting = !backupMix;
        } else if (user && user->isStudent()) {
            coHosting = lianMai;
        } else {
            coHosting = lianMai && !backupMix;
        }
        const QString lianMaiService = context->configParam(QStringLiteral("lianMaiStreamService"));
        if (coHosting && !lianMaiService.isEmpty() && lianMaiService != service) {
            service = lianMaiService;
        }
    }
    if (context) {
        context->setStreamService(service);
    }
    if (service == m_currentService && isStreamContextReady()) {
        // A context made current from outside (the services or a test) is
        // kept as it is.
        qDebug() << "--stream service not changed";
        Q_UNUSED(rejoin)
        return service;
    }
    if (!m_currentService.isEmpty()) {
        qDebug().noquote() << "--uninitialize origin stream service:" + m_currentService;
        uninitializeRunning();
        m_currentService.clear();
    }
    createStreamContext(service);
    return service;
}

void StreamContextManager::createStreamContext(const QString &name)
{
    if (isStreamContextReady()) {
        // Someone made a context current for this class already.
        m_currentService = name;
        return;
    }
    // None of the services is part of this client yet: the start fails the
    // way a failing service announces it, after the caller has returned.
    qWarning().noquote() << "StreamContextManager::createStreamContext: no stream service available:" + name;
    QTimer::singleShot(0, StreamContextSignal::instance(),
                       [] { emit StreamContextSignal::instance()->signal_initializeFailed(); });
}

QString StreamContextManager::userIdFromStreamId(const QString &streamId)
{
    const QStringList parts = streamId.split(QLatin1Char('_'));
    return parts.size() < 2 ? QString() : parts.at(parts.size() - 2);
}
