/*
 * Feeds stream quality samples and machine figures to the reporters and checks the records that a
 * fake server receives. Samples gather in AVQualityReporter until onTimer() sends them and starts
 * afresh: local ones as a single mediaupqos record, remote ones as a mediadownqos record per
 * stream. Whether a sample is kept depends on the user, the class, the teacher's stream and the
 * talker known when it arrives, so tests call login(), then enterClass(), then add samples. One
 * test does this from a second thread, and the last covers the separate ReportNetQuality record.
 */
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "report/avqualityreporter.h"
#include "report/frequencyfilter.h"
#include "report/reportnetquality.h"
#include "report/streamstateregistry.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Builds a remote sample in which just the stream, user and quality vary. Its service name differs
// from the "agora" set in init(), so a record showing "zego" must have taken it from the sample.
AVQualitySample remote(const QString &streamId, const QString &userId, int quality)
{
    return AVQualitySample{streamId, userId, quality, 100, 0, 40, 15, QStringLiteral("zego")};
}

// Turns a joined value such as "500-480-300" into 500, 480, 300; an empty value gives an empty
// list. It suits non-negative figures only, as a minus sign would be read as a separator.
QList<int> numbers(const QString &joined)
{
    QList<int> values;
    for (const QString &part : joined.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        values << part.toInt();
    }
    return values;
}

} // namespace

class TestQualityReports : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    // The shared reporter, not owned here; set anew in init().
    AVQualityReporter *m_quality = nullptr;

    // Leaves the current class before changing the user, so enterClass() has to come after it. The
    // user id is always u1, which the upstream records carry as streamuid.
    void login(const QString &type)
    {
        ClientContext::instance()->clearCurrentClass();
        ClientContext::instance()->setCurrentUser(
            QStringLiteral("{\"id\":\"u1\",\"name\":\"N\",\"type\":\"%1\"}").arg(type));
    }

    // The class id stays L1 whatever the category, so switching classes in these tests changes the
    // category alone.
    void enterClass(const QString &category)
    {
        ClientContext::instance()->setCurrentClass(QStringLiteral("{\"id\":\"L1\",\"category\":\"%1\"}").arg(category));
        // The class configuration names the chat server anew for every class.
        ClientContext::instance()->setConfigParam(QStringLiteral("imserverUrl"),
                                                  QStringLiteral("wss://ak-im.example.com"));
    }

    // Takes every pending request but returns those of one type, so after a report a test can look
    // at upstream or downstream records, not both. Sorting by numeric id gives the sending order,
    // on which the threaded test relies.
    QList<HttpFakeRequest> qualityRecords(const QString &type)
    {
        QList<HttpFakeRequest> records;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, "type") == type) {
                records << request;
            }
        }
        std::sort(records.begin(), records.end(), [](const HttpFakeRequest &a, const HttpFakeRequest &b) {
            return queryValue(a, "id").toInt() < queryValue(b, "id").toInt();
        });
        return records;
    }

private slots:
    void init()
    {
        FrequencyFilter::instance()->reset();
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("imserverUrl"), QStringLiteral("wss://ak-im.example.com")}});
        QVERIFY(m_fixture->isReady());
        // The service is set before the reporter is emptied, so samples dropped by a change of
        // service and those left by a failed test are both gone when the test starts.
        StreamStateRegistry::instance()->setStreamService(QStringLiteral("agora"));
        m_quality = AVQualityReporter::instance();
        // Set by the test about the co-streaming student; cleared here so that each test begins
        // without a talker.
        m_quality->setStreamTalkerId(QString());
        m_quality->reset();
    }

    void cleanup()
    {
        ClientContext::instance()->clearCurrentClass();
        UserManager::instance()->clear();
        // Samples that were collected but never reported must not turn up in the next test's
        // record.
        m_quality->reset();
        m_fixture.reset();
    }

    void upstreamSamplesBecomeOneRecord()
    {
        login(QStringLiteral("student"));
        enterClass(QStringLiteral("1vs1"));
        m_quality->onTimer();
        QCOMPARE(m_fixture->takeRequests().size(), 0); // nothing collected, nothing sent
        m_quality->updateLocalQuality(QStringLiteral("s1"), 3, 500, 0, 40, 15);
        m_quality->updateLocalQuality(QStringLiteral("s1"), 3, 480, 1, 42, 15);
        m_quality->updateLocalQuality(QStringLiteral("s2"), 2, 300, 5, 90, 9);
        m_quality->onTimer();
        const QList<HttpFakeRequest> records = qualityRecords(QStringLiteral("mediaupqos"));
        QCOMPARE(records.size(), 1);
        const HttpFakeRequest record = records.first();
        QCOMPARE(record.path, QStringLiteral("/r/common.gif"));
        // Each list holds one number per sample in order of arrival: the third sample (2, 300, 5,
        // 90, 9) supplies the last number of each. The single streamid is that of the latest
        // sample, s2, even though two of the three came from s1.
        QVERIFY2(record.rawQuery.endsWith(QStringLiteral("&type=mediaupqos&sdk_type=agora&streamid=s2&streamuid=u1"
                                                         "&quality=3-3-2&bitrate=500-480-300&lostrate=0-1-5"
                                                         "&delay=40-42-90&fps=15-15-9")),
                 qPrintable(record.rawQuery));
        // Sending has emptied the collection, so a second timer turn finds nothing.
        m_quality->onTimer();
        QCOMPARE(m_fixture->takeRequests().size(), 0);
    }

    // The category decides together with the user type: the student's own stream counts in a
    // one-to-one class but not in a large one, while a teacher's counts in an interactive large
    // class.
    void whichSamplesCount_data()
    {
        QTest::addColumn<QString>("userType");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("localAccepted");
        QTest::newRow("student, one-to-one") << "student"
                                             << "1vs1" << true;
        QTest::newRow("student, large class") << "student"
                                              << "largeClass" << false;
        QTest::newRow("teacher, interactive large class") << "teacher"
                                                          << "interactiveLargeClass" << true;
    }

    void whichSamplesCount()
    {
        QFETCH(QString, userType);
        QFETCH(QString, category);
        QFETCH(bool, localAccepted);
        // The two early samples have quality 1 and the later one 4. Had they been kept, the record
        // would read "1-1-4" instead of "4".
        m_quality->updateLocalQuality(QStringLiteral("s0"), 1, 1, 1, 1, 1); // no user yet
        login(userType);
        m_quality->updateLocalQuality(QStringLiteral("s0"), 1, 1, 1, 1, 1); // no class yet
        enterClass(category);
        m_quality->updateLocalQuality(QStringLiteral("s1"), 4, 1, 1, 1, 1);
        m_quality->onTimer();
        const QList<HttpFakeRequest> records = qualityRecords(QStringLiteral("mediaupqos"));
        QCOMPARE(records.size(), localAccepted ? 1 : 0);
        if (localAccepted) {
            QCOMPARE(queryValue(records.first(), "quality"), QStringLiteral("4"));
        }
    }

    void aStudentHearsTheTeachersStream()
    {
        login(QStringLiteral("student"));
        enterClass(QStringLiteral("1vs1"));
        // While the teacher's stream is unknown every stream counts.
        m_quality->updateRemoteQuality(remote(QStringLiteral("other_7"), QStringLiteral("u7"), 1));
        m_quality->setTeacherStreamId(QStringLiteral("teacher_t1_cam"));
        // Dropped, since the teacher's stream is known by now and this is another user's. The
        // record for other_7 therefore shows "1", from the sample taken earlier, and not "1-2".
        m_quality->updateRemoteQuality(remote(QStringLiteral("other_7"), QStringLiteral("u7"), 2));
        m_quality->updateRemoteQuality(remote(QStringLiteral("teacher_t1_cam"), QStringLiteral("t1"), 3));
        // Stream x is not the one named as the teacher's, yet it counts: its user t1 also occurs
        // in teacher_t1_cam.
        m_quality->updateRemoteQuality(remote(QStringLiteral("x"), QStringLiteral("t1"), 4));
        m_quality->onTimer();
        const QList<HttpFakeRequest> records = qualityRecords(QStringLiteral("mediadownqos"));
        QCOMPARE(records.size(), 3);
        // One record per stream, in stream id order.
        QCOMPARE(queryValue(records.at(0), "streamid"), QStringLiteral("other_7"));
        QCOMPARE(queryValue(records.at(0), "quality"), QStringLiteral("1"));
        QCOMPARE(queryValue(records.at(1), "streamid"), QStringLiteral("teacher_t1_cam"));
        QCOMPARE(queryValue(records.at(2), "streamid"), QStringLiteral("x"));
        // The service comes from the sample, not from the registry, which still says "agora".
        QCOMPARE(queryValue(records.at(2), "sdk_type"), QStringLiteral("zego"));
    }

    // Of the three samples in the large class the first arrives before any talker is set and the
    // last belongs to another student, so only the one with quality 2 is reported.
    void aTeacherInALargeClassHearsOnlyTheCoStreamingStudent()
    {
        login(QStringLiteral("teacher"));
        enterClass(QStringLiteral("largeClass"));
        m_quality->updateRemoteQuality(remote(QStringLiteral("stream_s9"), QStringLiteral("s9"), 1));
        m_quality->setStreamTalkerId(QStringLiteral("s9"));
        m_quality->updateRemoteQuality(remote(QStringLiteral("stream_s9"), QStringLiteral("s9"), 2));
        m_quality->updateRemoteQuality(remote(QStringLiteral("stream_s8"), QStringLiteral("s8"), 3));
        m_quality->onTimer();
        QList<HttpFakeRequest> records = qualityRecords(QStringLiteral("mediadownqos"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(queryValue(records.first(), "quality"), QStringLiteral("2"));

        // The talker is still s9, but in an interactive large class this does not make the sample
        // count, and no record follows.
        enterClass(QStringLiteral("interactiveLargeClass"));
        m_quality->updateRemoteQuality(remote(QStringLiteral("stream_s9"), QStringLiteral("s9"), 5));
        m_quality->onTimer();
        QCOMPARE(qualityRecords(QStringLiteral("mediadownqos")).size(), 0);
    }

    void aNewStreamServiceDropsTheSamples()
    {
        login(QStringLiteral("teacher"));
        enterClass(QStringLiteral("1vsN"));
        m_quality->updateLocalQuality(QStringLiteral("s1"), 1, 1, 1, 1, 1);
        // Setting the service that is already in use changes nothing, so the sample survives and
        // is reported. Only the switch to another service further down discards what was
        // collected.
        StreamStateRegistry::instance()->setStreamService(QStringLiteral("agora"));
        m_quality->onTimer();
        QCOMPARE(qualityRecords(QStringLiteral("mediaupqos")).size(), 1);
        m_quality->updateLocalQuality(QStringLiteral("s1"), 1, 1, 1, 1, 1);
        StreamStateRegistry::instance()->setStreamService(QStringLiteral("zego"));
        m_quality->onTimer();
        QCOMPARE(qualityRecords(QStringLiteral("mediaupqos")).size(), 0);
        StreamStateRegistry::instance()->setStreamService(QStringLiteral("agora"));
    }

    // Samples arrive on an SDK thread while the GUI thread keeps changing the
    // current class: every record must hold whole samples in their order.
    void samplesFromAWorkerWhileTheClassChanges()
    {
        login(QStringLiteral("student"));
        enterClass(QStringLiteral("1vsN"));
        constexpr int Rounds = 60;
        constexpr int PerRound = 40;
        QSemaphore produced;
        QSemaphore reported;
        std::atomic<bool> stop{false};
        // Every figure is derived from the running number i, so the checks can tell a torn or
        // mixed sample. For i = 137 they are bitrate 274, lost 37, delay 411 and fps 17.
        std::thread sdk([&] {
            int i = 1;
            for (int round = 0; round < Rounds && !stop; ++round) {
                for (int k = 0; k < PerRound; ++k, ++i) {
                    m_quality->updateLocalQuality(QStringLiteral("s%1").arg(i), i, 2 * i, i % 100, 3 * i, i % 30);
                    m_quality->updateRemoteQuality(remote(QStringLiteral("r"), QStringLiteral("t"), i));
                }
                // Hands the round over and waits. Until reported is released the worker adds no
                // samples, so each report covers finished rounds.
                produced.release();
                reported.acquire();
            }
        });
        // No QVERIFY or QCOMPARE may stand between the start of the thread and join(): a failing
        // one returns from the function, and destroying a thread that is still joinable ends the
        // program.
        int switches = 0;
        for (int round = 0; round < Rounds; ++round) {
            // Keeps switching for as long as the worker is busy with its round; tryAcquire() does
            // not block, so the changes really overlap with the samples.
            while (!produced.tryAcquire()) {
                // Student in a one-to-many class (samples count) or a large class (they don't).
                enterClass(++switches % 2 ? QStringLiteral("largeClass") : QStringLiteral("1vsN"));
                // Every third switch names stream q as the teacher's instead of r, so this setting
                // too changes while the worker's remote samples are being judged.
                m_quality->setTeacherStreamId(switches % 3 ? QStringLiteral("r") : QStringLiteral("q"));
            }
            enterClass(QStringLiteral("1vsN"));
            // The worker is waiting at this point, and the class is back to one in which a
            // student's samples count.
            m_quality->onTimer();
            reported.release();
        }
        stop = true;
        sdk.join();

        // Kept across records, not per record: numbers must rise through the whole run, so a
        // sample reported in two records is caught as well. Zero is a fit start because i begins
        // at 1.
        int previous = 0;
        int total = 0;
        for (const HttpFakeRequest &record : qualityRecords(QStringLiteral("mediaupqos"))) {
            const QList<int> quality = numbers(queryValue(record, "quality"));
            const QList<int> bitrate = numbers(queryValue(record, "bitrate"));
            const QList<int> lost = numbers(queryValue(record, "lostrate"));
            const QList<int> delay = numbers(queryValue(record, "delay"));
            const QList<int> fps = numbers(queryValue(record, "fps"));
            QVERIFY(!quality.isEmpty());
            QCOMPARE(bitrate.size(), quality.size());
            QCOMPARE(lost.size(), quality.size());
            QCOMPARE(delay.size(), quality.size());
            QCOMPARE(fps.size(), quality.size());
            for (int k = 0; k < quality.size(); ++k) {
                const int i = quality.at(k);
                QVERIFY2(i > previous, "samples out of order or counted twice");
                previous = i;
                QCOMPARE(bitrate.at(k), 2 * i);
                QCOMPARE(lost.at(k), i % 100);
                QCOMPARE(delay.at(k), 3 * i);
                QCOMPARE(fps.at(k), i % 30);
            }
            // The record names the stream of its last sample, and as stream names contain i, this
            // ties the name to the figures.
            QCOMPARE(queryValue(record, "streamid"), QStringLiteral("s%1").arg(quality.last()));
            QCOMPARE(queryValue(record, "streamuid"), QStringLiteral("u1"));
            total += quality.size();
        }
        // How many samples met a large class and were dropped depends on timing, so the total has
        // bounds only: more than none and at most 60 * 40 = 2400.
        QVERIFY(total > 0);
        QVERIFY(total <= Rounds * PerRound);
        // Without a single switch the two threads would not have overlapped, and the test would
        // have shown nothing.
        QVERIFY(switches > 0);
    }

    // Covers two reporting periods. init() does not reset this shared object, so another test that
    // fed it would change the averages expected here.
    void networkQualityRecord()
    {
        login(QStringLiteral("teacher"));
        enterClass(QStringLiteral("1vsN"));
        ReportNetQuality *net = ReportNetQuality::instance();
        net->setStreamQuality(2);
        // A delay of 0 counts: (0 + 300 + 90) / 3 = 130, with a maximum of 300.
        net->addChannelDelay(0);
        net->addChannelDelay(300);
        net->addChannelDelay(90);
        // CPU figures outside 1 to 100 are left out, so the average is (30 + 50) / 2 = 40. Memory
        // gives (400 + 600) / 2 = 500.
        net->updateCPUUsage(0); // not counted
        net->updateCPUUsage(101);
        net->updateCPUUsage(30);
        net->updateCPUUsage(50);
        net->updateMemoryUsage(400);
        net->updateMemoryUsage(600);
        net->report();
        QList<HttpFakeRequest> requests = m_fixture->takeRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/r/netQuality.gif"));
        // 15935 MB in all, 9645 available in the fixture machine: 39 percent used.
        QVERIFY2(requests.first().rawQuery.endsWith(
                     QStringLiteral("&channel_delay_avg=130&channel_delay_max=300&sdk_type=agora&stream_quality=2"
                                    "&cpu_usage=40&mem_usage=500&extra=AK&mem_free=10000&memratio=39")),
                 qPrintable(requests.first().rawQuery));

        // A new period; twenty-one CPU samples empty the series.
        for (int i = 0; i < 21; ++i) {
            net->updateCPUUsage(90);
        }
        // Replaces the free memory figure of the record, while memratio stays at 39.
        net->updateMemoryFree(2048);
        net->report();
        requests = m_fixture->takeRequests();
        QCOMPARE(requests.size(), 1);
        // Delays and memory usage start again from nothing after a report, but the stream quality
        // of 2 is kept from the first period.
        QVERIFY2(requests.first().rawQuery.endsWith(
                     QStringLiteral("&channel_delay_avg=0&channel_delay_max=0&sdk_type=agora&stream_quality=2"
                                    "&cpu_usage=0&mem_usage=0&extra=AK&mem_free=2048&memratio=39")),
                 qPrintable(requests.first().rawQuery));
    }
};

QTEST_MAIN(TestQualityReports)
#include "tst_qualityreports.moc"
