/*
 * Checks how HostUrlCenter moves a url key between its main and backup line, and which moves are
 * reported. The fixture supplies the urls, a controllable clock and fake report servers; a test
 * switches lines, reads the urls back and then inspects the key_tip requests that arrived. The
 * HostUrlCenter instance is shared, so several tests first force the main line with
 * changeLineManually(key, false) to start from a known state.
 */
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "report/frequencyfilter.h"

#include <QJsonObject>
#include <QTest>

class TestHostUrlCenter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    // Not owned: it points to the shared instance, fetched in init() once the fixture is ready.
    HostUrlCenter *m_hosts = nullptr;

    // Returns the extra text of each key_tip request and skips other kinds of report. The result
    // is in alphabetical order, so expected lists must be written that way and say nothing about
    // which switch came first.
    QStringList keyTipTexts()
    {
        QStringList texts;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, QStringLiteral("opt")) == QLatin1String("key_tip")) {
                checkKeyTipCode(request);
                texts << queryValue(request, QStringLiteral("extra"));
            }
        }
        // Requests may arrive out of order.
        texts.sort();
        return texts;
    }

    // QCOMPARE leaves its function with a plain return, which does not fit a function returning a
    // QStringList, so the checks have their own void function. A mismatch marks the test as
    // failed, but keyTipTexts() still carries on.
    static void checkKeyTipCode(const HttpFakeRequest &request)
    {
        QCOMPARE(queryValue(request, QStringLiteral("module")), QStringLiteral("common"));
        QCOMPARE(queryValue(request, QStringLiteral("code")), QStringLiteral("42"));
    }

private slots:
    void init()
    {
        // The filter is shared too. Without the reset, reports sent by one test could affect which
        // reports get through in the next.
        FrequencyFilter::instance()->reset();
        // A backup url is stored under the key of its main url plus "backup". helpPageUrl has none
        // on purpose, for the test of a key without a second line.
        m_fixture = std::make_unique<ReportServerFixture>(QJsonObject{
            {QStringLiteral("businessServerUrl"), QStringLiteral("A")},
            {QStringLiteral("businessServerUrlbackup"), QStringLiteral("B")},
            {QStringLiteral("imserverUrl"), QStringLiteral("I")},
            {QStringLiteral("imserverUrlbackup"), QStringLiteral("I2")},
            {QStringLiteral("scribbleServerUrl"), QStringLiteral("S")},
            {QStringLiteral("scribbleServerUrlbackup"), QStringLiteral("S2")},
            {QStringLiteral("rtcReportServerUrl"), QStringLiteral("R")},
            {QStringLiteral("rtcReportServerUrlbackup"), QStringLiteral("R2")},
            {QStringLiteral("helpPageUrl"), QStringLiteral("H")},
        });
        QVERIFY(m_fixture->isReady());
        m_hosts = HostUrlCenter::instance();
    }

    void cleanup() { m_fixture.reset(); }

    void toggleBetweenMainAndBackup()
    {
        const QString key = QStringLiteral("businessServerUrl");
        m_hosts->changeLineManually(key, false);
        QCOMPARE(m_hosts->url(key), QStringLiteral("A"));
        QCOMPARE(m_hosts->otherLineUrl(key), QStringLiteral("B"));
        m_hosts->changeLine(key);
        QCOMPARE(m_hosts->url(key), QStringLiteral("B"));
        QCOMPARE(m_hosts->otherLineUrl(key), QStringLiteral("A"));
        QVERIFY(m_hosts->isUsingBackup(key));
        // Puts time between the two switches, so that the second report is not held back for
        // following the first too closely.
        m_fixture->clock().advance(1000);
        m_hosts->changeLine(key);
        QCOMPARE(m_hosts->url(key), QStringLiteral("A"));
        // The switch to B happened first, but sorting puts the text ending in A ahead of it.
        QCOMPARE(keyTipTexts(), (QStringList{QStringLiteral("businessServerUrl-is-change-to:A"),
                                             QStringLiteral("businessServerUrl-is-change-to:B")}));
    }

    void aKeyWithoutBackupKeepsItsMainUrl()
    {
        const QString key = QStringLiteral("helpPageUrl");
        // The switch is still reported, with the unchanged url H, although there is no backup to
        // use and isUsingBackup() stays false.
        m_hosts->changeLine(key);
        QCOMPARE(m_hosts->url(key), QStringLiteral("H"));
        QCOMPARE(m_hosts->otherLineUrl(key), QStringLiteral("H"));
        QVERIFY(!m_hosts->isUsingBackup(key));
        QVERIFY(!m_hosts->hasBackupLine(key));
        QCOMPARE(keyTipTexts(), QStringList{QStringLiteral("helpPageUrl-is-change-to:H")});
        m_hosts->changeLine(key); // back to the main line
        QCOMPARE(m_hosts->url(QStringLiteral("unknownUrl")), QString());
    }

    // Switching the report server changes its url like any other key, but must not produce a
    // key_tip report of its own.
    void theReportServerSwitchesSilently()
    {
        const QString key = QStringLiteral("reportServerUrl");
        m_hosts->changeLineManually(key, false);
        m_hosts->changeLine(key);
        QCOMPARE(m_hosts->url(key), m_fixture->backupLine().baseUrl() + QStringLiteral("/b"));
        m_hosts->changeLine(key);
        QCOMPARE(m_hosts->url(key), m_fixture->mainLine().baseUrl() + QStringLiteral("/r"));
        QCOMPARE(keyTipTexts(), QStringList());
        // The backup server was the selected line for a moment, so this also proves that nothing
        // was sent to it meanwhile.
        QCOMPARE(m_fixture->backupLine().requestCount(), 0);
    }

    // Going from main to backup gives one report, whose text ends in 1 for the backup line. Asking
    // for the backup again changes nothing and gives none.
    void aManualChangeReportsOnlyARealChange()
    {
        const QString key = QStringLiteral("imserverUrl");
        m_hosts->changeLineManually(key, false);
        m_hosts->changeLineManually(key, true);
        // With the clock moved on, a missing second report is due to the unchanged line and not to
        // the frequency filter.
        m_fixture->clock().advance(1000);
        m_hosts->changeLineManually(key, true);
        QCOMPARE(m_hosts->url(key), QStringLiteral("I2"));
        QCOMPARE(keyTipTexts(), QStringList{QStringLiteral("imserverUrl-is-manual-change-to:1")});
        // Puts the shared instance back on the main line for later tests.
        m_hosts->changeLineManually(key, false);
    }

    // With the business server on its backup, imserverUrl follows it. A preferred line keeps
    // scribbleServerUrl where it is, but does not hold rtcReportServerUrl, which follows all the
    // same. When the business server returns to main, both followers return too.
    void secondaryServersFollowTheBusinessLine()
    {
        m_hosts->changeLineManually(QStringLiteral("businessServerUrl"), true);
        m_hosts->setPreferredLine(QStringLiteral("scribbleServerUrl"), true);
        m_hosts->setPreferredLine(QStringLiteral("rtcReportServerUrl"), true);
        m_hosts->followBusinessLine();
        QVERIFY(m_hosts->isUsingBackup(QStringLiteral("imserverUrl")));
        QVERIFY(!m_hosts->isUsingBackup(QStringLiteral("scribbleServerUrl")));
        QVERIFY(m_hosts->isUsingBackup(QStringLiteral("rtcReportServerUrl")));
        QVERIFY(m_hosts->isPreferredLine(QStringLiteral("scribbleServerUrl")));
        QVERIFY(!m_hosts->isPreferredLine(QStringLiteral("imserverUrl")));
        m_hosts->changeLineManually(QStringLiteral("businessServerUrl"), false);
        m_hosts->followBusinessLine();
        QVERIFY(!m_hosts->isUsingBackup(QStringLiteral("imserverUrl")));
        QVERIFY(!m_hosts->isUsingBackup(QStringLiteral("rtcReportServerUrl")));
    }

    // Both kinds of change are ignored for an empty key: no url, no backup state and no report
    // result from them.
    void anEmptyKeyHasNothing()
    {
        m_hosts->changeLine(QString());
        m_hosts->changeLineManually(QString(), true);
        QCOMPARE(m_hosts->url(QString()), QString());
        QCOMPARE(m_hosts->otherLineUrl(QString()), QString());
        QVERIFY(!m_hosts->isUsingBackup(QString()));
        QCOMPARE(keyTipTexts(), QStringList());
    }
};

QTEST_MAIN(TestHostUrlCenter)
#include "tst_hosturlcenter.moc"
