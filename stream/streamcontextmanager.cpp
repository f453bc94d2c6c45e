/*
 * Chooses a stream engine from the current class's configuration and keeps, starts or replaces it.
 * An update works out the service name and, when that matches the recorded one, may ask the
 * running context whether a fresh JSON signature calls for a rebuild. A replacement first tears
 * the old engine down; if that does not finish at once, the new name is parked and started from
 * the hub's uninitialised signal. The recorded service name ties these steps together, and the
 * Zego signature also reads it to pick its credentials.
 */
#include "stream/streamcontextmanager.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "foundation/textutils.h"
#include "report/reportcatalogue.h"
#include "stream/agora/agorastreamcontext.h"
#include "stream/agora/agoravideoprofile.h"
#include "stream/rtc/rtcstreamcontext.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmstreamcontext.h"
#include "stream/zego/zegostreamcontext.h"

#include <QDebug>

namespace {

const QString kAgora = QStringLiteral("agora");
const QString kZego = QStringLiteral("zego");
const QString kRtc = QStringLiteral("rtc");
const QString kVm = QStringLiteral("vm");

// Escapes a value for use inside a JSON string literal, so that a quote or backslash in a name or
// key cannot end the literal early.
QString json(const QString &text)
{
    return utility::escapeJson(text);
}

// An empty service name runs the vm service and is recorded as such, so that
// a later change of service ends it.
QString serviceKey(const QString &name)
{
    return name.isEmpty() ? kVm : name;
}

} // namespace

StreamContextManager *StreamContextManager::instance()
{
    static StreamContextManager *s_instance = new StreamContextManager();
    return s_instance;
}

bool StreamContextManager::isIdle()
{
    return !StreamContext::isInitialized();
}

// Counts from the end: "room_42_1" splits into three parts and yields "42", as "42_1" does. A
// plain "42" has one part and yields an empty string.
QString StreamContextManager::userIdFromStreamId(const QString &streamId)
{
    const QStringList parts = streamId.split(QLatin1Char('_'));
    return parts.size() < 2 ? QString() : parts.at(parts.size() - 2);
}

void StreamContextManager::initializeStreamContext()
{
    qDebug() << "StreamContextManager::initializeStreamContext";
    StreamContextSignal::registerMetaTypes();
    // Connecting again on a second call would run the failure slot twice for one signal.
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

// Only asks the context to tear itself down; both callers clear the recorded name afterwards. Does
// nothing when no service is initialised or no context is current.
void StreamContextManager::uninitializeRunning()
{
    qDebug() << "stream context uninitialing?" << StreamContext::isInitialized();
    if (StreamContext::isInitialized() && StreamContext::current()) {
        StreamContext::current()->_uninitialize();
    }
}

void StreamContextManager::delayInitializeStreamContext()
{
    // Makes the connection one-shot: left in place, every later uninitialisation would start a
    // service from here.
    disconnect(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized, this,
               &StreamContextManager::delayInitializeStreamContext);
    const QString name = m_pendingService;
    m_pendingService.clear();
    createStreamContext(name);
}

// Forgets both names, so the next update finds no recorded service and tries a start again even if
// the configuration is unchanged.
void StreamContextManager::streamContextInitializeFailed()
{
    m_currentService.clear();
    m_pendingService.clear();
}

// Also false when no context is current; for Zego and RTC the update then keeps the recorded
// service.
bool StreamContextManager::runningNeedsUpdate(const QString &signature)
{
    StreamContext *running = StreamContext::current();
    return running && running->updateConfig(signature);
}

QString StreamContextManager::updateStreamContext(bool rejoin)
{
    ClientContext *context = ClientContext::instance();
    QString service = currentContextConfig(QStringLiteral("streamService"));
    qDebug().noquote() << "StreamContextManager::updateStreamContext: " + service;
    if (context && context->classMode() == 3) {
        const ClassEntry *entry = context->currentClass();
        const User *user = context->currentUser();
        const bool backupMix = currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true");
        const bool lianMai = entry && entry->needLianMai();
        // Co-hosting applies in class mode 3 only and depends on the role: a teacher unless the
        // backup mix is on, a student when the class needs lianMai, anyone else when both
        // conditions hold. With the backup mix on, a teacher stays on the configured service,
        // while a student in a lianMai class still moves to the co-hosting one, if one is
        // configured.
        bool coHosting = false;
        if (user && user->isTeacher()) {
            coHosting = !backupMix;
        } else if (user && user->isStudent()) {
            coHosting = lianMai;
        } else {
            coHosting = lianMai && !backupMix;
        }
        const QString lianMaiService = currentContextConfig(QStringLiteral("lianMaiStreamService"));
        if (coHosting && !lianMaiService.isEmpty() && lianMaiService != service) {
            service = lianMaiService;
        }
    }
    if (context) {
        // The join message carries the name as configured.
        context->setStreamService(service);
    }

    // Comparison and start use the normalised key, but the caller gets the name as configured: an
    // empty setting compares as "vm" and is returned empty.
    const QString key = serviceKey(service);
    if (key == m_currentService) {
        qDebug() << "--stream service not changed";
        if (key == kAgora) {
            // Agora is kept only on a rejoin whose signature needs no update; without the rejoin
            // flag it is rebuilt even when nothing changed. Zego and RTC ignore the flag, and vm
            // is kept without a signature check.
            if (!runningNeedsUpdate(agoraSignature()) && rejoin) {
                return service;
            }
            qDebug() << "-- agroa appId changed or using dynamic key";
        } else if (key == kZego) {
            if (!runningNeedsUpdate(zegoSignature())) {
                return service;
            }
            qDebug() << "--zego appId or businessType changed";
        } else if (key == kRtc) {
            if (!runningNeedsUpdate(rtcSignature())) {
                return service;
            }
            qDebug() << "--rtc appId changed";
        } else {
            return service;
        }
    }

    if (m_currentService.isEmpty()) {
        createStreamContext(key);
        return service;
    }
    qDebug().noquote() << "--uninitialize origin stream service:" + m_currentService;
    uninitializeRunning();
    m_currentService.clear();
    // The tear-down may finish inside the call or later. While the layer is still initialised a
    // start would overlap the old engine, so the key waits for signal_uninitialized.
    if (isIdle()) {
        createStreamContext(key);
    } else {
        m_pendingService = key;
        connect(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized, this,
                &StreamContextManager::delayInitializeStreamContext, Qt::UniqueConnection);
    }
    return service;
}

void StreamContextManager::createStreamContext(const QString &name)
{
    QString reportName;
    if (name == kAgora) {
        // Recorded before initialize runs, because a failure announced during that call clears the
        // name through streamContextInitializeFailed. Recording it afterwards would list a failed
        // service as running.
        m_currentService = name;
        reportName = kAgora;
        AgoraStreamContext::initialize(agoraSignature());
    } else if (name == kZego) {
        m_currentService = name;
        reportName = kZego;
        // zegoSignature compares m_currentService with the configured service, so the assignment
        // above has to come before this call.
        ZegoStreamContext::initialize(zegoSignature());
    } else if (name == kRtc) {
        m_currentService = name;
        reportName = kRtc;
        RtcStreamContext::initialize(rtcSignature());
    } else {
        // A name that matches none of the three above also runs vm and is recorded as passed, so a
        // later update with the same name keeps the service.
        reportName = kVm;
        if (m_currentService != kVm) {
            m_currentService = name;
            VmStreamContext::initialize();
        }
    }
    // Reports the attempt, not its outcome: it is sent once initialize has returned, whether or
    // not the service came up.
    reportAVEvent(QStringLiteral("av_init"), QStringLiteral("1000"), QString(), reportName, name);
}

QString StreamContextManager::agoraSignature() const
{
    // One substitution pass: a key holding "%2" must reach the engine as written.
    return QStringLiteral("{\"vendorKey\":\"%1\",\"userId\":\"%2\",\"dynamicKey\":\"%3\",\"recordingKey\":\"%4\","
                          "\"videoProfile\":%5}")
        .arg(json(currentContextConfig(QStringLiteral("streamSdkAppId"))), json(StreamContext::localUserId()),
             json(currentContextConfig(QStringLiteral("agoraDynamicKey"))),
             json(currentContextConfig(QStringLiteral("agoraRecordingKey"))),
             QString::number(videoProfileFromName(currentContextConfig(QStringLiteral("agoraProfile")))));
}

QString StreamContextManager::zegoSignature() const
{
    ClientContext *context = ClientContext::instance();
    const bool largeClass = context && context->classMode() == 3;
    // The co-hosting service was chosen over the configured one.
    const bool coHosting =
        largeClass && m_currentService != serviceKey(currentContextConfig(QStringLiteral("streamService")));
    // With "agora" configured and "zego" running in class mode 3, the lianMai id and key are used;
    // with "zego" configured and running, the ordinary pair.
    const QString appId =
        currentContextConfig(coHosting ? QStringLiteral("lianMaiStreamSdkAppId") : QStringLiteral("streamSdkAppId"));
    const QString signature = currentContextConfig(coHosting ? QStringLiteral("lianMaiStreamSdkSignKey")
                                                             : QStringLiteral("streamSdkSignKey"));
    const QString serverUrl =
        currentContextConfig(QStringLiteral("largeClassSingleStream")) == QLatin1String("disabled")
            ? QString()
            : currentContextConfig(QStringLiteral("streamServerUrl"));
    const bool needRtmpPlayer = coHosting && !currentContextUserIsTeacher();
    // Application id and business type pass through a number conversion, so text that is not a
    // number becomes 0 and the unquoted businessType stays valid JSON.
    return QStringLiteral("{\"appId\":\"%1\",\"userId\":\"%2\",\"appSignature\":\"%3\",\"businessType\":%4,"
                          "\"forLargeClass\":\"%5\",\"streamServerUrl\":\"%6\",\"needRtmpPlayer\":\"%7\"}")
        .arg(QString::number(appId.toUInt()), json(StreamContext::localUserId()), json(signature),
             QString::number(currentContextConfig(QStringLiteral("streamSdkBusinessType")).toInt()),
             largeClass ? QStringLiteral("true") : QStringLiteral("false"), json(serverUrl),
             needRtmpPlayer ? QStringLiteral("true") : QStringLiteral("false"));
}

QString StreamContextManager::rtcSignature() const
{
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    return QStringLiteral("{\"appId\":\"%1\",\"userId\":\"%2\",\"userName\":\"%3\",\"rtcReportServerUrl\":\"%4\"}")
        .arg(json(currentContextConfig(QStringLiteral("streamSdkAppId"))), json(StreamContext::localUserId()),
             json(user ? user->name() : QString()), json(currentContextConfig(QStringLiteral("rtcReportServerUrl"))));
}
