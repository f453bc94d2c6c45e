#include "clientcontextscope.h"
#include "fakeclock.h"

#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "model/plugincontext.h"
#include "report/speakingtimehandler.h"

#include <QSignalSpy>
#include <QTest>

// A classroom variant that shows what it is handed.
class RecordingPluginContext : public PluginContext
{
    Q_OBJECT

public:
    void setSpeakingTime(int seconds) override { emit speakingTimeSet(seconds); }

signals:
    void speakingTimeSet(int seconds);
};

class TestSpeakingTimeHandler : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<FakeClock> m_clock;
    RecordingPluginContext *m_plugin = nullptr;
    std::unique_ptr<QSignalSpy> m_handed;

    void level(StreamVolumeLevel level) { UserManager::instance()->currentUserState()->setStreamVolume(level); }
    void seconds(int s) { m_clock->advance(s * 1000); }

    // Waits for the next tick; the seconds it handed over (-1 on a time-out).
    int nextTick()
    {
        m_handed->clear();
        if (!m_handed->wait()) {
            return -1;
        }
        return m_handed->first().first().toInt();
    }

private slots:
    void init()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        m_clock = std::make_unique<FakeClock>();
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral("{\"id\":\"s1\",\"type\":\"student\"}"));
        context->setCurrentClass(QStringLiteral("{\"id\":\"L1\",\"category\":\"1vs1\"}"));
        auto plugin = std::make_unique<RecordingPluginContext>();
        m_plugin = plugin.get();
        context->setPluginContext(std::move(plugin));
        m_handed = std::make_unique<QSignalSpy>(m_plugin, &RecordingPluginContext::speakingTimeSet);
    }

    void cleanup()
    {
        m_handed.reset();
        ClientContext::instance()->clearCurrentClass();
        UserManager::instance()->clear();
        m_context.reset();
        m_clock.reset();
    }

    void aClosedRunIsHandedOver()
    {
        SpeakingTimeHandler handler;
        handler.setIntervalMs(20);
        handler.start();
        level(3);
        seconds(12);
        level(1);
        level(0); // a second quiet level changes nothing
        seconds(8);
        QCOMPARE(nextTick(), 12);
        QCOMPARE(nextTick(), 0);
    }

    // The receiver sets the student's total from each value, so a run that
    // spans ticks is counted in every tick from its own start, and whole once
    // more when it closes.
    void anOpenRunIsCountedFromItsStartInEveryTick()
    {
        SpeakingTimeHandler handler;
        handler.setIntervalMs(20);
        handler.start();
        level(5);
        seconds(20);
        QCOMPARE(nextTick(), 20);
        level(4); // still the same run
        seconds(20);
        QCOMPARE(nextTick(), 40);
        seconds(20);
        QCOMPARE(nextTick(), 60);
        seconds(10);
        level(2);
        seconds(10);
        QCOMPARE(nextTick(), 70);
        QCOMPARE(nextTick(), 0);
    }

    // A stop closes the open run into the sum that the next start hands over.
    void stopClosesAnOpenRunThatSpannedATick()
    {
        SpeakingTimeHandler handler;
        handler.setIntervalMs(20);
        handler.start();
        level(3);
        seconds(20);
        QCOMPARE(nextTick(), 20);
        seconds(5);
        handler.stop();
        handler.start();
        QCOMPARE(nextTick(), 25);
        QCOMPARE(nextTick(), 0);
    }

    void stopKeepsTheSecondsForTheNextStart()
    {
        SpeakingTimeHandler handler;
        handler.setIntervalMs(20);
        handler.start();
        handler.start(); // once
        level(3);
        seconds(7);
        handler.stop();
        QVERIFY(!handler.isStarted());
        level(3); // not heard while stopped
        seconds(30);
        level(0);
        handler.start();
        QCOMPARE(nextTick(), 7);
    }

    void withoutCurrentUserStateTicksHandOverZero()
    {
        UserManager::instance()->clear();
        SpeakingTimeHandler handler;
        handler.setIntervalMs(20);
        handler.start();
        QVERIFY(handler.isStarted());
        seconds(20);
        QCOMPARE(nextTick(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSpeakingTimeHandler)
#include "tst_speakingtimehandler.moc"
