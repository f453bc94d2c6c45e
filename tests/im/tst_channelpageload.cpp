// Getting the control page into the view: a page that never answers is
// reloaded once and then given up on time, and a channel whose local copy
// cannot be written walks through the remote pages before the join fails.
#include "channeltestkit.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "im/joinstatehandler.h"
#include "foundation/fileutils.h"
#include "im/controlpageloader.h"
#include "im/msgchannelmanager.h"
#include "logcapture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebView>

// Checks the two ways a control page can fail to arrive. The first test drives a ControlPageLoader
// of its own against a server that never replies, moving a fake clock so that the time limits pass
// at once. The second runs the whole manager with an unwritable local copy and unreachable remote
// pages, and follows the fallback through log lines, the join state and the reports sent.
class TestChannelPageLoad : public QObject
{
    Q_OBJECT

private slots:
    void silentPageIsReloadedThenGivenUp()
    {
        FakeClock clock;
        HttpFake page;
        QVERIFY(page.start());
        page.setDefaultReply(HttpFakeReply::never());
        QWebView view;
        ControlPageLoader loader;
        loader.attacheView(&view);
        loader.attacheView(nullptr); // a second view is refused
        // The check timer runs in real time while the limits are measured on the fake clock, so a
        // short interval lets each clock step be judged quickly.
        loader.setCheckInterval(20);
        QSignalSpy finished(&loader, &ControlPageLoader::signal_loadFinished);
        const QString url = page.baseUrl() + QStringLiteral("/control.html");

        // The last argument is the number of attempts: 2 allows the first load and one reload, and
        // the call with 1 further down gets no reload.
        QVERIFY(loader.loadPage(url, false, 2));
        QVERIFY(loader.isLoading());
        QTRY_COMPARE(page.requests().size(), 1);
        LogCapture log;
        const QString tick = QStringLiteral("channellog:ControlPageLoader timerEvent");
        // Waits until the check has run twice more, so that a verdict is seen.
        const auto checksRun = [&] {
            // Counted from the present number of ticks, since earlier checks are already in the
            // log.
            const int seen = log.count(tick);
            return QTest::qWaitFor([&] { return log.count(tick) >= seen + 2; }, 5000);
        };
        // Whole seconds count: 20.999 s are not more than 20 s, 21 s are.
        clock.advance(20999);
        QVERIFY(checksRun());
        QCOMPARE(page.requests().size(), 1);
        clock.advance(1);
        // The clock now stands at 21,000 ms since the load began, and the second request at the
        // server is the reload.
        QTRY_COMPARE(page.requests().size(), 2);
        // The reload is allowed 30 s.
        clock.advance(30999);
        QVERIFY(checksRun());
        QCOMPARE(finished.size(), 0);
        clock.advance(1);
        // The reload's own 31 s have passed and both attempts are used, so the loader reports
        // failure instead of asking again.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.constFirst().at(0).toBool(), false);
        QCOMPARE(finished.constFirst().at(1).toBool(), false);
        QVERIFY(!loader.isLoading());

        // A new address starts again with 20 s and its own budget.
        QVERIFY(loader.loadPage(url, false, 1));
        clock.advance(20999);
        QVERIFY(checksRun());
        QCOMPARE(finished.size(), 1);
        clock.advance(1);
        // With a single attempt the verdict comes after 21 s, without the 30 s stage.
        QTRY_COMPARE(finished.size(), 2);
        // An empty address is refused at once by the return value.
        QVERIFY(!loader.loadPage(QString(), false, 1));
        page.stop();
    }

    // Takes the channel from a failed local copy through the remote addresses to a failed join,
    // then confirms that both failures were reported.
    void unwritableAssetsFallBackThroughEveryPage()
    {
        HttpFake business;
        QVERIFY(business.start());
        ReportServerFixture reports(QJsonObject{{"businessServerUrl", business.baseUrl()}});
        serveChannelConfig(
            business, reports.mainLine().baseUrl() + QStringLiteral("/r"),
            {{"imserverUrl", "http://127.0.0.1:1/"}, {"imPageUrl", "https://127.0.0.1:1/im/control.html"}});
        QVERIFY(reports.isReady());
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", "s1"}, {"type", "student"}, {"name", "Zoe"}, {"token", "t"}}).toJson()));
        QVERIFY(context->currentUser());
        context->setCurrentClass(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"id", "c1"}, {"category", "1vs1"}, {"status", 0}}).toJson()));

        QVERIFY(context->currentClass());
        // A folder where the page file must go: the local copy cannot be written.
        QString dataDir;
        QVERIFY(ensureAppDataDir(dataDir));
        // A file cannot be opened for writing where a folder of the same name stands, so releasing
        // the page fails even though the data folder itself is writable.
        QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/assets/control.html")));

        QWebView view;
        MsgChannelManager *manager = MsgChannelManager::instance();
        manager->attachView(&view);
        manager->setWaits(10000, 75000, 30000, 20);
        // Capturing starts before the load because the release failure is logged during the
        // loadLocalPage call itself and is checked straight after it.
        LogCapture log;
        manager->loadLocalPage();
        QVERIFY(log.contains(QStringLiteral("channellog error:channel release local file failed")));

        manager->enterRoom();
        // Finished and joined are separate states: the join must come to an end, and the next
        // check shows that it ended without success.
        QTRY_VERIFY_WITH_TIMEOUT(JoinStateHandler::instance()->isChannelJoinFinished(), 30000);
        QVERIFY(!JoinStateHandler::instance()->isChannelJoined());
        QCOMPARE(manager->currentPageType(), 2);
        const QString httpPage = QStringLiteral("channellog:loadPage:http://127.0.0.1:1/im/control.html");
        const QString httpsPage = QStringLiteral("channellog:loadPage:https://127.0.0.1:1/im/control.html");
        // Only the https address is configured, yet the same page is also tried over http; each
        // form is loaded exactly once.
        QCOMPARE(log.count(httpPage), 1);
        QCOMPARE(log.count(httpsPage), 1);
        // The prefix stops at http and so matches the https line too, giving one failure for each
        // address.
        QCOMPARE(log.countStartingWith(QStringLiteral("channellog:dealLoadPageFailed tryReload:http")), 2);
        QVERIFY(log.contains(QStringLiteral("channellog error:already tried to load all pages,but all failed")));

        // Reports travel over the network, so they are allowed to arrive before the recorded
        // requests are searched.
        QVERIFY(reports.settle());
        bool releaseReported = false;
        // Other errors may be reported as well, so one request with the release code is enough.
        for (const auto &request : reports.requestsWithOpt(QStringLiteral("error"))) {
            releaseReported = releaseReported || queryValue(request, QStringLiteral("code")) == QLatin1String("4001");
        }
        QVERIFY(releaseReported);
        bool allFailed = false;
        for (const auto &request : reports.requestsWithOpt(QStringLiteral("channel_join_ret"))) {
            allFailed =
                allFailed || queryValue(request, QStringLiteral("extra")) == QLatin1String("page-load-all-failed");
        }
        QVERIFY(allFailed);

        manager->reset();
        context->clearCurrentClass();
    }
};

QTEST_MAIN(TestChannelPageLoad)
#include "tst_channelpageload.moc"
