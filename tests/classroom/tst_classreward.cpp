// The reward rules a teacher meets, against a local business server: the
// class mode, the class's limit, the same-student throttle on the fake clock,
// the channel being down, and what a success or a failure reply becomes.
#include "fakeclock.h"
#include "httpfake.h"
#include "logcapture.h"
#include "reportserverfixture.h"

#include "business/businessservice.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "preview/classreward.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Checks ClassReward from both ends: the code sendReward returns and the signals it raises on one
// side, the requests that reach a local HTTP server on the other. The server is started once and
// shared, while init gives each test or table row a new context with a teacher, class c1 and the
// channel up, then empties the request record. Throttle times come from a fake clock that the
// tests move by hand. The last rewarded student outlives both the context and the ClassReward
// object, so tests advance the clock or change student before they rely on a reward being
// accepted.
Q_DECLARE_METATYPE(ClassReward::ClassRewardErrorCode)

namespace {

// The c1 in the path is the class id set in init. Count queries go to a path without "new", so
// they are not mistaken for sent rewards.
const QString AwardPath = QStringLiteral("/kestrel/lesson/c1/new/award");

// One step of a reward table: who is rewarded, how, and after how long.
struct Step
{
    QStringList ids;
    int count = 1;
    bool all = false;
    // Added to the clock just before this step's call, so delays accumulate: steps with 0, 1999
    // and 1 run at 0, 1999 and 2000 ms.
    qint64 afterMs = 0;
    // An int because it is compared with the result of sendReward; it is cast back to the enum to
    // check the signal's argument.
    int expected = ClassReward::NoError;
};

} // namespace

// Lets a list of steps be a column of the test table. The macro specialises a Qt template, so it
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestClassReward : public QObject
{
    Q_OBJECT

private:
    HttpFake m_server;
    // The context with its report server and its fake clock.
    std::unique_ptr<ReportServerFixture> m_scope;
    // Borrowed from m_scope, which owns the clock; valid only between init and cleanup.
    FakeClock *m_clock = nullptr;

    ClientContext *context() const { return ClientContext::instance(); }

    // Counts exact path matches only, so configuration and count requests in the same record do
    // not disturb the result.
    int awardRequests() const
    {
        int n = 0;
        for (int i = 0; i < m_server.requestCount(); ++i) {
            n += m_server.request(i).path == AwardPath;
        }
        return n;
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariant, so the enum must be registered before a
        // spy watches onSendRewardFailed.
        qRegisterMetaType<ClassReward::ClassRewardErrorCode>();
        QVERIFY(m_server.start());
    }

    void init()
    {
        // Replies live in the shared server, so they are set again for each test;
        // repliesBecomeSignals, for one, leaves a 500 on the award path.
        m_server.setDefaultReply(HttpFakeReply::json("{}"));
        m_server.setReply(QStringLiteral("POST"), AwardPath,
                          HttpFakeReply::json("{\"status\":1,\"data\":{\"award\":1}}"));
        m_scope = std::make_unique<ReportServerFixture>(
            QJsonObject{{"appId", "app1"}, {"businessServerUrl", m_server.baseUrl()}});
        QVERIFY(m_scope->isReady());
        // The user's and the class's configuration, the report server kept.
        const QJsonObject user{
            {"status", 1},
            {"data", QJsonObject{{"businessServerUrl", m_server.baseUrl()},
                                 {"reportServerUrl", QString(m_scope->mainLine().baseUrl() + "/r")}}}};
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                          HttpFakeReply::json(QJsonDocument(user).toJson(QJsonDocument::Compact)));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                          HttpFakeReply::json("{\"status\":1,\"data\":{\"streamService\":\"agora\"}}"));
        m_clock = &m_scope->clock();
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        context()->setCurrentUser(QStringLiteral(R"({"type":"teacher","id":"t1","name":"T","token":"tk"})"));
        context()->setCurrentClass(QStringLiteral(R"({"id":"c1","status":2,"category":"1vs1"})"));
        QVERIFY(context()->currentClass());
        // With the channel down sendReward returns ChannelDisconnected, which would hide the
        // result the other tests look for.
        context()->runtimeInfo()->setChannelOnline(true);
        // Drops whatever the set-up above sent, so that tests can compare request counts exactly.
        m_server.clearRequests();
    }

    void cleanup()
    {
        // The class and user are cleared while the context still exists; resetting m_scope first
        // would leave nothing to clear them on.
        if (context()) {
            context()->clearCurrentClass();
            context()->setCurrentUser(QString());
        }
        m_clock = nullptr;
        m_scope.reset();
    }

    void rules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("startCount");
        QTest::addColumn<QList<Step>>("steps");

        const QStringList s1{QStringLiteral("s1")};
        const QStringList s2{QStringLiteral("s2")};
        QTest::newRow("large class") << 3 << 0 << QList<Step>{{s1, 1, false, 0, ClassReward::NotSupported}};
        QTest::newRow("interactive lesson") << 1000 << 0 << QList<Step>{{s1, 1, true, 0, ClassReward::NotSupported}};
        // This row and the next fix the edge in mode 1: a count of 1000 is refused, while 999
        // still allows one more. Mode 2 accepts a reward even at 5000.
        QTest::newRow("limit reached") << 1 << 1000 << QList<Step>{{s1, 1, false, 0, ClassReward::MaxRewardReached}};
        QTest::newRow("one below the limit") << 1 << 999 << QList<Step>{{s1, 1, false, 0, ClassReward::NoError}};
        QTest::newRow("no limit in 1vsN") << 2 << 5000 << QList<Step>{{s1, 1, false, 0, ClassReward::NoError}};
        // An empty list is refused even with the all flag set: the flag does not stand in for the
        // student ids.
        QTest::newRow("nobody") << 4 << 0 << QList<Step>{{{}, 1, true, 0, ClassReward::NotSupported}};
        // The second try comes 1999 ms after the first and is refused, the third at 2000 ms is
        // accepted. A refused try therefore does not restart the wait.
        QTest::newRow("same student too soon, then later")
            << 1 << 0
            << QList<Step>{{s1, 1, false, 0, ClassReward::NoError},
                           {s1, 1, false, 1999, ClassReward::TooFrequent},
                           {s1, 1, false, 1, ClassReward::NoError}};
        // The third step comes only 20 ms after s1 was first rewarded and passes, because
        // rewarding all forgets the last student.
        QTest::newRow("reward all is not throttled and clears it")
            << 1 << 0
            << QList<Step>{{s1, 1, false, 0, ClassReward::NoError},
                           {s1, 2, true, 10, ClassReward::NoError},
                           {s1, 1, false, 10, ClassReward::NoError}};
        // Only one student is remembered. Alternating s1 and s2 every 10 ms is accepted each time,
        // since the remembered id is the other one.
        QTest::newRow("another student moves the throttle") << 2 << 0
                                                            << QList<Step>{{s1, 1, false, 0, ClassReward::NoError},
                                                                           {s2, 1, false, 10, ClassReward::NoError},
                                                                           {s1, 1, false, 10, ClassReward::NoError},
                                                                           {s2, 1, false, 10, ClassReward::NoError}};
        // The throttle moved with the refused request.
        QTest::newRow("a count of 0") << 1 << 0
                                      << QList<Step>{{s1, 0, false, 0, ClassReward::NetworkError},
                                                     {s1, 1, false, 10, ClassReward::TooFrequent}};
    }

    void rules()
    {
        QFETCH(int, mode);
        QFETCH(int, startCount);
        QFETCH(QList<Step>, steps);
        // A step for a new student each row: the last rewarded id is the
        // process's, and must not leak from one row into the next.
        m_clock->advance(10000);
        ClassReward reward(mode);
        reward.setTotalCount(startCount);
        QCOMPARE(reward.rewardCount(), startCount);
        QSignalSpy failed(&reward, &ClassReward::onSendRewardFailed);
        int expectedRequests = 0;
        int expectedFailures = 0;
        for (const Step &step : steps) {
            m_clock->advance(step.afterMs);
            QCOMPARE(reward.sendReward(step.ids, step.count, step.all), step.expected);
            expectedRequests += step.expected == ClassReward::NoError;
            if (step.expected != ClassReward::NoError) {
                ++expectedFailures;
                // Checked straight after the call, with no event loop in between: a refusal must
                // emit its signal before sendReward returns.
                QCOMPARE(failed.count(), expectedFailures);
                QCOMPARE(failed.last().at(0).value<ClassReward::ClassRewardErrorCode>(),
                         ClassReward::ClassRewardErrorCode(step.expected));
            }
        }
        QCOMPARE(failed.count(), expectedFailures);
        if (expectedRequests) {
            QVERIFY(m_server.waitForRequests(expectedRequests, 20000));
        }
        // The wait above ends once enough requests are in; this comparison also fails if a refused
        // step sent one too.
        QCOMPARE(awardRequests(), expectedRequests);
        // What reached the server: one request per accepted step, in any
        // order of arrival.
        QStringList sent;
        QStringList accepted;
        for (int i = 0; i < m_server.requestCount(); ++i) {
            const HttpFakeRequest request = m_server.request(i);
            if (request.path == AwardPath) {
                QCOMPARE(request.method, QStringLiteral("POST"));
                sent << QString::fromUtf8(request.part("target_id") + '/' + request.part("award_num"));
            }
        }
        for (const Step &step : steps) {
            if (step.expected == ClassReward::NoError) {
                // Builds the same "ids/count" form as the sent list: the reward-all step with s1
                // and count 2 must arrive as "s1/2".
                accepted << step.ids.join(QLatin1Char(',')) + QLatin1Char('/') + QString::number(step.count);
            }
        }
        sent.sort();
        accepted.sort();
        QCOMPARE(sent, accepted);
    }

    // The student just rewarded stays throttled in the next class.
    void lastStudentHoldsAcrossClasses()
    {
        m_clock->advance(10000);
        ClassReward first(1);
        QCOMPARE(first.sendReward({QStringLiteral("s9")}, 1, false), int(ClassReward::NoError));
        ClassReward second(1);
        QCOMPARE(second.sendReward({QStringLiteral("s9")}, 1, false), int(ClassReward::NoError)); // not started yet
        m_clock->advance(500);
        QCOMPARE(second.sendReward({QStringLiteral("s9")}, 1, false), int(ClassReward::TooFrequent));
        // At the last call s9 was rewarded by the second object only 600 ms earlier, so the wait
        // is not over. Only the change of the remembered id to s8 can let it through.
        ClassReward third(1);
        QCOMPARE(third.sendReward({QStringLiteral("s8")}, 1, false), int(ClassReward::NoError));
        m_clock->advance(100);
        // Another class moved the shared id to s8: s9 is free in the second class.
        QCOMPARE(second.sendReward({QStringLiteral("s9")}, 1, false), int(ClassReward::NoError));
    }

    void channelDownAsksToWait()
    {
        // Empties the reports gathered so far, so the one counted below comes from this refusal.
        m_scope->takeRequests();
        context()->runtimeInfo()->setChannelOnline(false);
        ClassReward reward(1);
        QSignalSpy failed(&reward, &ClassReward::onSendRewardFailed);
        QSignalSpy fired(&reward, &ClassReward::onRewardFired);
        LogCapture log;
        QCOMPARE(reward.sendReward({QStringLiteral("s1")}, 1, false), int(ClassReward::ChannelDisconnected));
        // The tip asked for over the main window (none here to show it on).
        QCOMPARE(log.count(QStringLiteral("popTipDialog: The network is reconnecting, please reward later")), 1);
        // Unlike the refusals in the rules table, this one emits no failure signal; the caller
        // learns of it from the return code and the teacher from the tip.
        QCOMPARE(failed.count(), 0);
        QCOMPARE(fired.count(), 0);
        QCOMPARE(awardRequests(), 0);
        int infos = 0;
        for (const HttpFakeRequest &report : m_scope->takeRequests()) {
            infos += report.target.contains(QLatin1String("reward-but-channel-disconnect"));
        }
        QCOMPARE(infos, 1);
    }

    void repliesBecomeSignals()
    {
        ClassReward reward(2);
        QSignalSpy fired(&reward, &ClassReward::onRewardFired);
        QSignalSpy failed(&reward, &ClassReward::onSendRewardFailed);
        QSignalSpy counted(&reward, &ClassReward::onRewardCountChanged);
        BusinessService *service = context()->businessService();

        // A success without data still plays.
        emit service->signal_sendClassRewardSuccessed({QStringLiteral("s1")}, 2, true, QString());
        QCOMPARE(fired.count(), 1);
        QCOMPARE(fired.first().at(0).value<QList<QString>>(), QList<QString>{QStringLiteral("s1")});
        QCOMPARE(fired.first().at(1).toInt(), 2);
        QCOMPARE(reward.rewardCount(), 0); // counts come from the server

        emit service->signal_sendClassRewardFailed();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).value<ClassReward::ClassRewardErrorCode>(), ClassReward::NetworkError);

        // Sent twice with the same value: only the change from 0 to 4 is signalled. setTotalCount
        // below changes the count to 7 without any signal.
        emit service->signal_getClassReward(4);
        emit service->signal_getClassReward(4);
        QCOMPARE(counted.count(), 1);
        QCOMPARE(reward.rewardCount(), 4);
        reward.setTotalCount(7);
        QCOMPARE(counted.count(), 1);
        QCOMPARE(reward.rewardCount(), 7);

        // A refused request at the server.
        m_server.setReply(QStringLiteral("POST"), AwardPath, HttpFakeReply::json("{}", 500));
        m_clock->advance(10000);
        QCOMPARE(reward.sendReward({QStringLiteral("s3")}, 1, false), int(ClassReward::NoError));
        // The signal may have arrived before wait starts listening, in which case wait times out;
        // the count of 2, one from the emit above and one from this request, covers that.
        QVERIFY(failed.wait(20000) || failed.count() == 2);
        QCOMPARE(failed.last().at(0).value<ClassReward::ClassRewardErrorCode>(), ClassReward::NetworkError);
    }

    // Counts are asked for only once the class runs, never for a trial
    // lesson's students.
    void countsFromTheServer()
    {
        ClassReward reward(1);
        context()->currentClass()->setStatus(ClassEntry::StatusWaiting);
        QVERIFY(!reward.getRewardFromServer());
        reward.getUserRewardFromServer(QStringLiteral("s1"));
        context()->currentClass()->setStatus(ClassEntry::StatusOngoing);
        QVERIFY(reward.getRewardFromServer());
        reward.getUserRewardFromServer(QStringLiteral("s1"));
        QVERIFY(m_server.waitForRequests(2, 20000));
        // Exactly two shows that the calls made while the class was waiting sent nothing.
        QCOMPARE(m_server.requestCount(), 2);
        QStringList targets;
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(m_server.request(i).path, QStringLiteral("/kestrel/lesson/c1/award"));
            targets << m_server.request(i).query.queryItemValue(QStringLiteral("target_id"));
        }
        targets.sort();
        QCOMPARE(targets, (QStringList{"all", "s1"}));

        m_server.clearRequests();
        context()->setCurrentClass(QStringLiteral(R"({"id":"c2","status":2,"category":"1vs1","lessonType":2})"));
        QVERIFY(context()->currentClass()->isExperienceLesson());
        // Emptied again because setting the class may itself send requests, which would spoil the
        // count of one below.
        m_server.clearRequests();
        // The student's query goes before the class-wide one, so if it were sent it would add a
        // second request or show up as the first with target "s1".
        reward.getUserRewardFromServer(QStringLiteral("s1"));
        QVERIFY(reward.getRewardFromServer());
        QVERIFY(m_server.waitForRequests(1, 20000));
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(m_server.request(0).query.queryItemValue(QStringLiteral("target_id")) == QStringLiteral("all"));
    }
};

QTEST_MAIN(TestClassReward)
#include "tst_classreward.moc"
