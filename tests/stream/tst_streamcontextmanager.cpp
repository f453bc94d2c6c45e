#include "clientcontextscope.h"
#include "recordingstreamcontext.h"

#include "app/clientcontext.h"
#include "stream/audioarrivaltracker.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamcontextsignal.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// A stream context a test makes current in place of a real service.
class TestStreamContext : public RecordingStreamContext
{
    Q_OBJECT
};

class TestStreamContextManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;

private slots:
    void init()
    {
        m_context = std::make_unique<ClientContextScope>("{\"streamService\":\"agora\"}");
        QVERIFY(m_context->isReady());
        StreamContextManager::instance()->initializeStreamContext();
    }

    void cleanup()
    {
        StreamContextManager::instance()->uninitializeStreamContext();
        m_context.reset();
    }

    void withoutAServiceTheStartFailsOnTheHub()
    {
        QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
        QCOMPARE(StreamContextManager::instance()->updateStreamContext(false), QStringLiteral("agora"));
        QCOMPARE(ClientContext::instance()->streamService(), QStringLiteral("agora"));
        QVERIFY(!isStreamContextReady());
        QVERIFY(failed.wait(5000));
        QCOMPARE(StreamContextManager::instance()->currentStreamService(), QString());
        QCOMPARE(StreamContext::makeStreamId(QStringLiteral("u1"), 3), QString());
    }

    void aContextMadeCurrentIsKeptAndUninitialised()
    {
        auto *context = new TestStreamContext();
        StreamContext::setCurrent(context);
        StreamContext::setInitialized(true);
        QVERIFY(isStreamContextReady());
        QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
        QCOMPARE(StreamContextManager::instance()->updateStreamContext(false), QStringLiteral("agora"));
        QCOMPARE(StreamContextManager::instance()->updateStreamContext(true), QStringLiteral("agora"));
        QVERIFY(isStreamContextReady());
        QCOMPARE(StreamContext::makeStreamId(QStringLiteral("u1"), 3), QStringLiteral("u1_3"));
        QCOMPARE(StreamContextManager::instance()->currentStreamService(), QStringLiteral("agora"));

        QSignalSpy gone(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized);
        StreamContextManager::instance()->uninitializeStreamContext();
        QCOMPARE(gone.count(), 1);
        QVERIFY(!isStreamContextReady());
        QCOMPARE(StreamContextManager::instance()->currentStreamService(), QString());
        QTest::qWait(0);
        QCOMPARE(failed.count(), 0);
    }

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
