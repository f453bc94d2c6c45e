// The stream context manager: which service a class runs (the co-hosting
// choice of the large class included), when a running service is kept or
// re-created, the signatures handed to the services, and what a failed
// start leaves behind.
#include "clientcontextscope.h"
#include "recordingstreamcontext.h"

#include "model/clientcontext.h"
#include "platform/agora/agorastandin.h"
#include "platform/vedramedia/vedramediatest.h"
#include "platform/zego/zegostandin.h"
#include "stream/agora/agorastreamcontext.h"
#include "stream/audioarrivaltracker.h"
#include "stream/rtc/rtcstreamcontext.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "stream/vm/vmstreamcontext.h"
#include "stream/zego/zegostreamcontext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A key of the given number of raw bytes, in base64. The default 32 bytes (44 characters) let the
// zego service start; failedStartForgetsBothNames passes 8 bytes (12 characters) to make the start
// fail.
QString zegoKey(int bytes = 32)
{
    QByteArray raw(bytes, '\x5a');
    return QString::fromLatin1(raw.toBase64());
}

// Which SDK stand-ins hold a started engine: the running service's only.
QStringList runningSdks()
{
    // The rtc and vm services both run on the library named "vedra" here, so this list cannot tell
    // them apart; runningService() does. A comparison with a one-entry list also proves that no
    // other engine is left running.
    QStringList sdks;
    if (agora::standin::currentEngine()) {
        sdks << QStringLiteral("agora");
    }
    if (ZegoStandIn::isInitialized()) {
        sdks << QStringLiteral("zego");
    }
    if (VedraMediaSdk::Test::isInitialised()) {
        sdks << QStringLiteral("vedra");
    }
    return sdks;
}

// The class of the running context, by service.
QString runningService()
{
    // The initialized check comes first because a context object may exist without a running
    // service. qobject_cast accepts null, so in that case every branch fails and the name stays
    // empty. The answer rests on the object's class, independent of the name the manager keeps.
    StreamContext *context = StreamContext::isInitialized() ? StreamContext::current() : nullptr;
    if (qobject_cast<AgoraStreamContext *>(context)) {
        return QStringLiteral("agora");
    }
    if (qobject_cast<ZegoStreamContext *>(context)) {
        return QStringLiteral("zego");
    }
    if (qobject_cast<RtcStreamContext *>(context)) {
        return QStringLiteral("rtc");
    }
    if (qobject_cast<VmStreamContext *>(context)) {
        return QStringLiteral("vm");
    }
    return QString();
}

// Text that is not valid JSON gives an empty object, so a signature broken by a badly quoted value
// shows up as empty fields in the comparisons.
QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Each test writes configuration into the ClientContext singleton, has the manager act on it
// through updateStreamContext, and compares three views of the outcome: the names the manager and
// client context hold, the class of the running context, and the engines that are started. The
// argument of updateStreamContext tells a rejoin (true) from an ordinary join (false).
class TestStreamContextManager : public QObject
{
    Q_OBJECT

private:
    // Made first in init() and released last in cleanup(), so the client context is there for as
    // long as the manager and the services are in use.
    std::unique_ptr<ClientContextScope> m_context;

    StreamContextManager *manager() { return StreamContextManager::instance(); }
    ClientContext *context() { return ClientContext::instance(); }
    // Stores the value only; a running service learns of it at the next updateStreamContext. The
    // key must be Latin-1.
    void set(const char *key, const QString &value) { context()->setConfigParam(QLatin1String(key), value); }

    // A user of the role in a class of the category; needLianMai as the class asks.
    void enterClass(const QString &role, const QString &category, bool needLianMai = false)
    {
        context()->clearCurrentClass();
        context()->setCurrentUser(QStringLiteral(R"({"id":"u1","type":"%1","name":"Una","token":"t"})").arg(role));
        // The line break inside the raw string is harmless white space between JSON members. The
        // flag goes in as the number 1 or 0.
        context()->setCurrentClass(QStringLiteral(R"({"id":"c1","title":"T","category":"%1","needLianMai":%2,
                                                     "teacher_id":"t9"})")
                                       .arg(category)
                                       .arg(needLianMai ? 1 : 0));
        // A failing QVERIFY returns from this helper alone: the failure is recorded, but the
        // calling test goes on.
        QVERIFY(context()->currentUser());
        QVERIFY(context()->currentClass());
    }

private slots:
    // Runs before every test and data row. The engines are reset before the manager starts, so
    // counts such as ZegoStandIn::initCount() can be compared with plain numbers. The parameters
    // set at the end are defaults which the tests override.
    void init()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        ZegoStandIn::reset();
        agora::standin::reset();
        VedraMediaSdk::Test::reset();
        manager()->initializeStreamContext();
        enterClass(QStringLiteral("teacher"), QStringLiteral("1vs1"));
        set("streamSdkAppId", QStringLiteral("1234"));
        set("streamSdkSignKey", zegoKey());
        set("streamSdkBusinessType", QStringLiteral("0"));
    }

    // The service ends first, while the configuration still exists, then the context objects go,
    // and the client context last.
    void cleanup()
    {
        manager()->uninitializeStreamContext();
        StreamContext::destroyAll();
        // Objects given to deleteLater() are normally deleted by the event loop, which need not
        // run between tests. This deletes them now, before the client context they may refer to is
        // gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_context.reset();
    }

    // The rows spell out the rule for the large class. A teacher gets the co-hosting service
    // unless the backup mix is on; a student gets it exactly when asked, whatever the backup mix;
    // an assistant must be asked and the backup mix be off. Without a configured co-hosting
    // service the class's own one stays.
    void coHostingChoicePerRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("needLianMai");
        QTest::addColumn<QString>("backupMix");
        QTest::addColumn<QString>("lianMai");
        QTest::addColumn<QString>("chosen");
        const QString g = QStringLiteral("vedra");
        const QString co = QStringLiteral("zego");
        // Qt Test stores plain character literals as QString, which is why they fit the QString
        // columns.
        QTest::newRow("teacher") << "teacher" << false << "" << co << co;
        QTest::newRow("teacher, backup mix") << "teacher" << true << "true" << co << g;
        QTest::newRow("student asked") << "student" << true << "true" << co << co;
        QTest::newRow("student not asked") << "student" << false << "" << co << g;
        QTest::newRow("assistant asked") << "assistant" << true << "" << co << co;
        QTest::newRow("assistant, backup mix") << "assistant" << true << "true" << co << g;
        QTest::newRow("assistant not asked") << "assistant" << false << "" << co << g;
        QTest::newRow("no co-hosting service") << "teacher" << true << ""
                                               << "" << g;
    }

    void coHostingChoicePerRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, needLianMai);
        QFETCH(QString, backupMix);
        QFETCH(QString, lianMai);
        QFETCH(QString, chosen);
        enterClass(role, QStringLiteral("largeClass"), needLianMai);
        // The co-hosting rule applies to this mode alone, so the test first makes sure that the
        // category led to it.
        QCOMPARE(context()->classMode(), 3);
        set("streamService", QStringLiteral("vedra"));
        set("backupMixStream", backupMix);
        set("lianMaiStreamService", lianMai);
        QCOMPARE(manager()->updateStreamContext(false), chosen);
        // The choice is not just returned: the client context reports it from now on as its stream
        // service, in place of the configured name.
        QCOMPARE(context()->streamService(), chosen);
    }

    // An asked student with these same two services would get zego in a large class. The category
    // alone makes the difference.
    void coHostingOutsideTheLargeClassIsIgnored()
    {
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), true);
        set("streamService", QStringLiteral("vedra"));
        set("lianMaiStreamService", QStringLiteral("zego"));
        QCOMPARE(manager()->updateStreamContext(false), QStringLiteral("vedra"));
    }

    void switchingKeepsOneServiceRunning()
    {
        struct Step
        {
            QString configured;
            QString service;
            QString sdk;
        };
        // The order matters. Going from rtc to vm changes the service but not the library, the
        // empty name must leave vm running, and the last step shows that a service kept under an
        // empty name is still ended properly.
        const QList<Step> steps{{"agora", "agora", "agora"}, {"zego", "zego", "zego"}, {"rtc", "rtc", "vedra"},
                                {"vm", "vm", "vedra"},       {"", "vm", "vedra"},      {"agora", "agora", "agora"}};
        QSignalSpy started(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
        int starts = 0;
        // The count is taken as a difference, so earlier starts of the library do not matter.
        const int vedraStarts = VedraMediaSdk::Test::initialiseCount();
        for (const Step &step : steps) {
            set("streamService", step.configured);
            QCOMPARE(manager()->updateStreamContext(false), step.configured);
            // Deletes what the previous service left to deleteLater(), since no event loop runs
            // between the steps and the checks below expect the new service alone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(context()->streamService(), step.configured);
            // The two names differ for the empty step: the client context keeps the empty name as
            // configured, while the manager answers with vm, the service behind it.
            QCOMPARE(manager()->currentStreamService(), step.service);
            QCOMPARE(runningService(), step.service);
            QCOMPARE(runningSdks(), QStringList{step.sdk});
            // An empty name keeps the vm service that runs.
            starts += step.configured.isEmpty() ? 0 : 1;
            // The expected totals run 1, 2, 3, 4, 4, 5, with no start for the empty name.
            QCOMPARE(started.count(), starts);
        }
        // One start for rtc and one for vm: although they share the library, it is started anew
        // when the service changes.
        QCOMPARE(VedraMediaSdk::Test::initialiseCount() - vedraStarts, 2);
        manager()->uninitializeStreamContext();
        QCOMPARE(runningSdks(), QStringList());
    }

    void emptyNameIsTheVmService()
    {
        set("streamService", QString());
        QCOMPARE(manager()->updateStreamContext(false), QString());
        QCOMPARE(manager()->currentStreamService(), QStringLiteral("vm"));
        // The default is not written back, so the configured name stays empty even though vm runs.
        QCOMPARE(context()->streamService(), QString());
        QCOMPARE(runningService(), QStringLiteral("vm"));
        // A later change of service ends the vm service first.
        set("streamService", QStringLiteral("zego"));
        manager()->updateStreamContext(false);
        QCOMPARE(runningSdks(), QStringList{QStringLiteral("zego")});
    }

    // The starts column counts both joins together. Only agora is re-created by an ordinary second
    // join, and a rejoin spares it as well; the other services are kept as long as their
    // configuration is the same.
    void secondJoinKeepsOrRecreates_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("rejoin");
        QTest::addColumn<int>("starts");
        QTest::newRow("agora") << "agora" << false << 2;
        QTest::newRow("agora, rejoin") << "agora" << true << 1;
        QTest::newRow("zego") << "zego" << false << 1;
        QTest::newRow("rtc") << "rtc" << false << 1;
        QTest::newRow("vm") << "vm" << false << 1;
        QTest::newRow("unknown name: vm") << "other" << false << 1;
    }

    void secondJoinKeepsOrRecreates()
    {
        QFETCH(QString, service);
        QFETCH(bool, rejoin);
        QFETCH(int, starts);
        set("streamService", service);
        QSignalSpy started(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
        QSignalSpy ended(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized);
        manager()->updateStreamContext(false);
        QCOMPARE(started.count(), 1);
        QCOMPARE(manager()->updateStreamContext(rejoin), service);
        QCOMPARE(started.count(), starts);
        // Each start after the first must have ended a service before it: agora with 2 starts has
        // 1 end, a kept service with 1 start has none.
        QCOMPARE(ended.count(), starts - 1);
        // An unknown name is kept as it was given, here "other", unlike the empty name, which is
        // turned into vm.
        QCOMPARE(manager()->currentStreamService(), service);
        QCOMPARE(runningSdks().size(), 1);
    }

    // The service column is the configured one, and zego is the co-hosting service in every row.
    // Where the class itself is on zego, its own app id 1234 is used even in a large class; where
    // it is on vm, zego comes in by co-hosting and brings its own app id 77. Of these rows only
    // the co-hosting student needs the RTMP player, and only disabling the single stream empties
    // the server URL.
    void zegoSignature_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("singleStream");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("forLargeClass");
        QTest::addColumn<QString>("serverUrl");
        QTest::addColumn<QString>("needRtmpPlayer");
        QTest::newRow("one-to-one") << "teacher"
                                    << "1vs1"
                                    << "zego"
                                    << ""
                                    << "1234"
                                    << "false"
                                    << "rtmp://s"
                                    << "false";
        QTest::newRow("large class") << "student"
                                     << "largeClass"
                                     << "zego"
                                     << ""
                                     << "1234"
                                     << "true"
                                     << "rtmp://s"
                                     << "false";
        QTest::newRow("single stream disabled") << "student"
                                                << "largeClass"
                                                << "zego"
                                                << "disabled"
                                                << "1234"
                                                << "true"
                                                << ""
                                                << "false";
        QTest::newRow("co-hosting student") << "student"
                                            << "largeClass"
                                            << "vm"
                                            << ""
                                            << "77"
                                            << "true"
                                            << "rtmp://s"
                                            << "true";
        QTest::newRow("co-hosting teacher") << "teacher"
                                            << "largeClass"
                                            << "vm"
                                            << ""
                                            << "77"
                                            << "true"
                                            << "rtmp://s"
                                            << "false";
    }

    void zegoSignature()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(QString, service);
        QFETCH(QString, singleStream);
        QFETCH(QString, appId);
        QFETCH(QString, forLargeClass);
        QFETCH(QString, serverUrl);
        QFETCH(QString, needRtmpPlayer);
        // Every row has needLianMai set, since the student on vm would otherwise stay there and no
        // zego signature would matter.
        enterClass(role, category, true);
        set("streamService", service);
        set("lianMaiStreamService", QStringLiteral("zego"));
        set("lianMaiStreamSdkAppId", QStringLiteral("77"));
        set("lianMaiStreamSdkSignKey", QStringLiteral("co-key"));
        set("streamServerUrl", QStringLiteral("rtmp://s"));
        set("largeClassSingleStream", singleStream);
        set("streamSdkBusinessType", QStringLiteral("5"));
        QSignalSpy started(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
        QCOMPARE(manager()->updateStreamContext(false), QStringLiteral("zego"));
        const QJsonObject signature = parsed(manager()->zegoSignature());
        // All seven members are compared below, so a member added to the signature fails here
        // until it gets a check of its own.
        QCOMPARE(signature.keys().size(), 7);
        QCOMPARE(signature.value("appId").toString(), appId);
        QCOMPARE(signature.value("userId").toString(), QStringLiteral("u1"));
        // The key has to come from the same set as the app id: 77 goes with the co-hosting key,
        // 1234 with the class's own.
        QCOMPARE(signature.value("appSignature").toString(),
                 appId == QLatin1String("77") ? QStringLiteral("co-key") : zegoKey());
        QCOMPARE(signature.value("businessType").toInt(), 5);
        // The flags travel as the texts "true" and "false". A JSON boolean would read as an empty
        // string here and fail. The business type, by contrast, is a number.
        QCOMPARE(signature.value("forLargeClass").toString(), forLargeClass);
        QCOMPARE(signature.value("streamServerUrl").toString(), serverUrl);
        QCOMPARE(signature.value("needRtmpPlayer").toString(), needRtmpPlayer);
    }

    void zegoIsKeptUntilItsConfigurationChanges()
    {
        set("streamService", QStringLiteral("zego"));
        QCOMPARE(manager()->updateStreamContext(false), QStringLiteral("zego"));
        QVERIFY(StreamContext::isInitialized());
        QCOMPARE(ZegoStandIn::initCount(), 1);
        // Kept to tell by address whether the service was replaced; an equal name would not show
        // that.
        StreamContext *first = StreamContext::current();
        QCOMPARE(manager()->updateStreamContext(false), QStringLiteral("zego"));
        QCOMPARE(manager()->updateStreamContext(true), QStringLiteral("zego"));
        QCOMPARE(StreamContext::current(), first);
        QCOMPARE(ZegoStandIn::initCount(), 1);

        // A new server URL alone is taken by the running service.
        set("streamServerUrl", QStringLiteral("rtmp://other"));
        manager()->updateStreamContext(false);
        QCOMPARE(StreamContext::current(), first);
        // The address is the same and the new URL is there, so the running object took it over
        // without a new start.
        QCOMPARE(qobject_cast<ZegoStreamContext *>(first)->streamServerUrl(), QStringLiteral("rtmp://other"));

        // A new app id re-creates it.
        QSignalSpy ended(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized);
        set("streamSdkAppId", QStringLiteral("99"));
        manager()->updateStreamContext(false);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ZegoStandIn::initCount(), 2);
        // The old pointer serves as an address to compare and must not be dereferenced any more,
        // as its service has ended.
        QVERIFY(StreamContext::current() != first);
        QVERIFY(StreamContext::isInitialized());
        QCOMPARE(manager()->currentStreamService(), QStringLiteral("zego"));
    }

    void failedStartForgetsBothNames()
    {
        set("streamService", QStringLiteral("zego"));
        set("streamSdkSignKey", zegoKey(8));
        QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
        // The return value names the service that was chosen and says nothing about whether it
        // started. That is seen from the signal and from isInitialized().
        QCOMPARE(manager()->updateStreamContext(false), QStringLiteral("zego"));
        QCOMPARE(failed.count(), 1);
        // Both names have to be empty, so that the next join does not take the failed service for
        // one that is running or on its way.
        QCOMPARE(manager()->currentStreamService(), QString());
        QCOMPARE(manager()->pendingStreamService(), QString());
        QVERIFY(!StreamContext::isInitialized());

        // The next join starts the service afresh.
        set("streamSdkSignKey", zegoKey());
        manager()->updateStreamContext(false);
        QVERIFY(StreamContext::isInitialized());
        QCOMPARE(manager()->currentStreamService(), QStringLiteral("zego"));
    }

    void uninitializeEndsTheService()
    {
        set("streamService", QStringLiteral("zego"));
        manager()->updateStreamContext(false);
        QVERIFY(StreamContext::isInitialized());
        QSignalSpy ended(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized);
        manager()->uninitializeStreamContext();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!StreamContext::isInitialized());
        QVERIFY(!ZegoStandIn::isInitialized());
        // cleanup() calls uninitializeStreamContext once more after this, so a repeated call has
        // to be harmless and must not announce a second end.
        QCOMPARE(manager()->currentStreamService(), QString());
        // Nothing running: only the name is emptied.
        manager()->uninitializeStreamContext();
        QCOMPARE(ended.count(), 1);
    }

    // Keys are data: a "%2" or "%1" inside one must reach the engine as
    // written, beside the right app id, and the running service is kept.
    void agoraKeysHoldingPercentDigits_data()
    {
        QTest::addColumn<QString>("dynamicKey");
        QTest::addColumn<QString>("recordingKey");
        // Filling a template with one arg() call after another would take the "%2" of an inserted
        // key for a placeholder and put the next value into the middle of it.
        QTest::newRow("tok%2Bx") << "tok%2Bx"
                                 << "rec%9";
        // As a string the recording key is r%5\"q. Its backslash and quote must be escaped in the
        // JSON, or the signature would not parse and every field would come back empty.
        QTest::newRow("dyn%1key") << "dyn%1key"
                                  << "r%5\\\"q";
    }

    void agoraKeysHoldingPercentDigits()
    {
        QFETCH(QString, dynamicKey);
        QFETCH(QString, recordingKey);
        set("streamService", QStringLiteral("agora"));
        set("agoraDynamicKey", dynamicKey);
        set("agoraRecordingKey", recordingKey);
        set("agoraProfile", QStringLiteral("480P"));
        // The signature is built from the current configuration on request, so it can be read
        // before any service runs.
        const QJsonObject signature = parsed(manager()->agoraSignature());
        QCOMPARE(signature.value("vendorKey").toString(), QStringLiteral("1234"));
        QCOMPARE(signature.value("dynamicKey").toString(), dynamicKey);
        QCOMPARE(signature.value("recordingKey").toString(), recordingKey);

        QSignalSpy started(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
        manager()->updateStreamContext(false);
        QCOMPARE(started.count(), 1);
        QVERIFY(agora::standin::currentEngine());
        // The app id must arrive whole as well, because a misplaced value could end up in it just
        // as easily as in a key.
        QVERIFY(agora::standin::currentEngine()->calls().contains(QStringLiteral("initialize 1234")));
        // A rejoin keeps the engine that runs with the same app id.
        manager()->updateStreamContext(true);
        QCOMPARE(started.count(), 1);

        auto *agora = qobject_cast<AgoraStreamContext *>(StreamContext::current());
        QVERIFY(agora);
        // The session exists only once the service has started, so the spy is made here, and
        // before entering the room so that the signal is not missed.
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        agora->enterRoom(QStringLiteral("room"));
        // Entering completes later, through the event loop. wait() counts only signals that arrive
        // while it runs and gives false after five seconds without one.
        QVERIFY(entered.wait(5000));
        const QStringList joins = agora::standin::currentEngine()->calls().filter(QStringLiteral("joinChannel "));
        QCOMPARE(joins.size(), 1);
        // The key is the first argument of the call and the spaces on both sides mark its ends, as
        // in "joinChannel tok%2Bx room ". A changed, cut or extended key would not match. The size
        // check above makes first() valid.
        QVERIFY2(joins.first().startsWith(QStringLiteral("joinChannel ") + dynamicKey + QStringLiteral(" room ")),
                 qPrintable(joins.first()));
    }

    // Stream ids are built in one pass: an id holding "%1" stays as it is,
    // and plain ids keep their text.
    void streamIdsOfEveryService_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("streamId");
        const QString vmServer = QStringLiteral("rtmp://s/live/");
        for (const QString &user : {QStringLiteral("u%1"), QStringLiteral("u1"), QStringLiteral("u%2%1")}) {
            // The user id is passed as an argument and not as part of the format, so its percent
            // signs do no harm in the row name.
            QTest::addRow("agora %s", qPrintable(user)) << "agora" << user << user + QStringLiteral("_1");
            QTest::addRow("zego %s", qPrintable(user)) << "zego" << user << user + QStringLiteral("_1");
            QTest::addRow("rtc %s", qPrintable(user)) << "rtc" << user << user + QStringLiteral("_1");
            QTest::addRow("vm %s", qPrintable(user)) << "vm" << user << vmServer + QStringLiteral("/") + user + "_3";
        }
    }

    void streamIdsOfEveryService()
    {
        QFETCH(QString, service);
        QFETCH(QString, userId);
        QFETCH(QString, streamId);
        set("streamService", service);
        set("streamServerUrl", QStringLiteral("rtmp://s/live/"));
        manager()->updateStreamContext(false);
        // Makes sure the id below comes from the intended service and not from another one that
        // happens to build the same text.
        QCOMPARE(runningService(), service);
        // The Agora service names its streams by the local user.
        StreamContext::setLocalUserId(userId);
        QCOMPARE(StreamContext::makeStreamId(userId, 3), streamId);
    }

    // The id is split at underscores with empty parts kept, and the last part but one is the user.
    // "app_u1_3" gives app, u1, 3 and so u1; "u1__3" gives u1, an empty part and 3, so the result
    // is empty; "u1_" ends in an empty part, which leaves u1. A single part has nothing before it
    // and gives an empty id.
    void userIdFromStreamId_data()
    {
        QTest::addColumn<QString>("streamId");
        QTest::addColumn<QString>("userId");
        QTest::newRow("user and type") << "u1_3"
                                       << "u1";
        QTest::newRow("user with underscore") << "app_u1_3"
                                              << "u1";
        QTest::newRow("no underscore") << "u1"
                                       << "";
        QTest::newRow("empty parts kept") << "u1__3"
                                          << "";
        QTest::newRow("trailing underscore") << "u1_"
                                             << "u1";
    }

    void userIdFromStreamId()
    {
        QFETCH(QString, streamId);
        QFETCH(QString, userId);
        QCOMPARE(StreamContextManager::userIdFromStreamId(streamId), userId);
    }

    // The tracker is one shared instance, so a mark that survived leaving would make the user
    // count as already heard in the next class.
    void audioArrivalsAreForgottenOnLeave()
    {
        AudioArrivalTracker::instance()->markArrived(QStringLiteral("u1"));
        QVERIFY(AudioArrivalTracker::instance()->hasArrived(QStringLiteral("u1")));
        AudioArrivalTracker::instance()->leaveClassRoom();
        QVERIFY(!AudioArrivalTracker::instance()->hasArrived(QStringLiteral("u1")));
    }
};

QTEST_MAIN(TestStreamContextManager)
#include "tst_streamcontextmanager.moc"
