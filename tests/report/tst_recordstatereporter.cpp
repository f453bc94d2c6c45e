/*
 * Runs RecordStateReporter through recording attempts and checks the reports that reach a fake
 * server. A case calls the reporter's start, stop and callback methods, then reads the captured
 * requests through the fixture. Reading also drains them, so a later read in the same case sees
 * just what was sent since. The order of the calls matters: the same error or stop gives another
 * report, or none, depending on the state the earlier calls left.
 */
#include "reportserverfixture.h"

#include "report/frequencyfilter.h"
#include "report/recordstatereporter.h"

#include <QTest>

class TestRecordStateReporter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;

    // "opt/status/extra" of each report, in the order sent.
    QStringList reports()
    {
        QList<HttpFakeRequest> requests = m_fixture->takeRequests();
        // Requests can arrive in another order than they were sent, so the growing id restores it.
        // It is compared as a number because as text "10" would sort before "9".
        std::sort(requests.begin(), requests.end(), [](const HttpFakeRequest &a, const HttpFakeRequest &b) {
            return queryValue(a, "id").toInt() < queryValue(b, "id").toInt();
        });
        QStringList lines;
        for (const HttpFakeRequest &request : requests) {
            lines << queryValue(request, "opt") + QLatin1Char('/') + queryValue(request, "status") + QLatin1Char('/') +
                         queryValue(request, "extra");
        }
        return lines;
    }

private slots:
    void init()
    {
        // The filter is a singleton that outlives a case, so keys recorded by one case would
        // otherwise count against the next.
        FrequencyFilter::instance()->reset();
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
    }

    void cleanup() { m_fixture.reset(); }

    void modeTexts()
    {
        QCOMPARE(recordModeText(1), QStringLiteral("local-obs-record"));
        QCOMPARE(recordModeText(2), QStringLiteral("vedra-server-record,only-record-document"));
        QCOMPARE(recordModeText(3), QStringLiteral("composite-server-record"));
        QCOMPARE(recordModeText(4), QStringLiteral("obs-server-record, fullscreen"));
        // Mode 0 gets the fallback text, which stopWithoutRecording() meets again in a report.
        QCOMPARE(recordModeText(0), QStringLiteral("no-record-mode"));
    }

    void oneReportPerStepOfAnAttempt()
    {
        RecordStateReporter reporter;
        reporter.startRecord(1);
        reporter.onRecordStart(1);
        reporter.stopRecord();
        reporter.onRecordStop(1); // the recorder's own confirmation is silent
        QCOMPARE(reports(), (QStringList{QStringLiteral("start_record/0/start-local-obs-record"),
                                         QStringLiteral("start_record_ret/0/started-local-obs-record"),
                                         QStringLiteral("record_stopped/0/stop-local-obs-record")}));
        QCOMPARE(reporter.state(), int(RecordStateReporter::Ended));

        // After a stop a confirmation still reports, with the mode it names.
        reporter.onRecordStart(3);
        // The attempt began with mode 1, yet the text is that of mode 3, taken from the callback's
        // argument.
        QCOMPARE(reports(), QStringList{QStringLiteral("start_record_ret/0/started-composite-server-record")});
        QCOMPARE(reporter.state(), int(RecordStateReporter::Started));
    }

    void aSecondStartOnlyKeepsItsMode()
    {
        RecordStateReporter reporter;
        reporter.startRecord(2);
        reporter.startRecord(4);
        QCOMPARE(reporter.mode(), 4);
        reporter.stopRecord();
        // Two starts give one start_record, worded for mode 2, while the stop is worded for mode
        // 4, the last one given.
        QCOMPARE(reports(),
                 (QStringList{QStringLiteral("start_record/0/start-vedra-server-record,only-record-document"),
                              QStringLiteral("record_stopped/0/stop-obs-server-record, fullscreen")}));
    }

    void failures()
    {
        RecordStateReporter reporter;
        reporter.startRecord(1);
        reporter.onRecordError(5, QStringLiteral("disk full & more"));
        const QList<HttpFakeRequest> requests = m_fixture->takeRequests();
        QCOMPARE(requests.size(), 2);
        for (const HttpFakeRequest &request : requests) {
            // The requests are not sorted here, so the failure report is found by its opt and not
            // by its position.
            if (queryValue(request, "opt") == QLatin1String("start_record_ret")) {
                QCOMPARE(queryValue(request, "status"), QStringLiteral("1"));
                QCOMPARE(queryValue(request, "rec_ecode"), QStringLiteral("5"));
                QCOMPARE(queryValue(request, "rec_emsg"), QStringLiteral("disk full & more"));
                // The raw query is checked as well, because a bare "&" in the message would end
                // the value early and begin a new parameter.
                QVERIFY(request.rawQuery.contains(QStringLiteral("&rec_emsg=disk%20full%20%26%20more&")));
                QCOMPARE(queryValue(request, "rec_mode"), QStringLiteral("1"));
                QCOMPARE(queryValue(request, "extra"), QStringLiteral("record-error-local-obs-record"));
                QCOMPARE(queryValue(request, "module"), QStringLiteral("common"));
            }
        }
        QCOMPARE(reporter.state(), int(RecordStateReporter::Ended));

        // A failure while recording is an error; a later stop says nothing.
        reporter.reset();
        reporter.startRecord(3);
        reporter.onRecordStart(3);
        // Drops the reports of the start and its confirmation, so that the comparison below sees
        // just the error.
        m_fixture->takeRequests();
        reporter.onRecordError(7, QStringLiteral("lost"));
        reporter.stopRecord();
        // Since the start was already confirmed, the failure goes out as opt "error" with status
        // 0, not as start_record_ret with status 1.
        QCOMPARE(reports(), QStringList{QStringLiteral("error/0/record-error-composite-server-record")});
    }

    void stopWithoutRecording()
    {
        RecordStateReporter reporter;
        reporter.stopRecord();
        QCOMPARE(reports(), QStringList{QStringLiteral("record_stopped/0/stop-no-record-mode")});
    }
};

QTEST_MAIN(TestRecordStateReporter)
#include "tst_recordstatereporter.moc"
