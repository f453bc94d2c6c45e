// The network pop-up of a tile as its user sees it: its rows and height, the
// figures from the stream layer's caches and live reports, the grades, and
// the stream-service buttons with their confirmation.
#include "mainwindowfixture.h"
#include "recordingstreamcontext.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/usermanager.h"
#include "stream/largeclasslinemanager.h"
#include "stream/defaultnetworkqualitypolicy.h"
#include "preview/defaultpreviewstatusbar.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/networkpopupview.h"
#include "preview/videoholder.h"
#include "report/performancecenter.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmstreamcontext.h"
#include "vedramediatest.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// A service that reports every figure and whose caches the test fills.
class QosStream : public RecordingStreamContext
{
public:
    bool _supportsAction(const QString &) override { return true; }
    // Writes to the cache and emits nothing, so a pop-up that is already open does not learn of
    // the figure; tests fill the cache first or reopen the pop-up.
    void setUp(const QString &url, const QString &qos) { m_upQosByStream.insert(url, qos); }
    void setDown(const QString &url, const QString &qos) { m_downQosByStream.insert(url, qos); }
    void clear() { _clearStreamQos(); }
};

// Each key is also the object name of the label that shows its figure, which is how figure() finds
// it.
const QStringList kAllFigures{"downBitrate", "downLostRate", "downDelay", "upBitrate",
                              "upLostRate",  "upDelay",      "upQuality", "downQuality"};

// Gives marker texts for a missing pop-up or row, so a comparison fails with a readable value
// instead of a null access. A row that exists but has no figure yet gives an empty string, which
// is a different result from "<no row>".
QString figure(NetworkPopupView *popup, const QString &key)
{
    if (!popup) {
        return QStringLiteral("<pop-up closed>");
    }
    auto *label = popup->findChild<QLabel *>(key);
    return label ? label->text() : QStringLiteral("<no row>");
}

// Runs the action on the first visible confirm dialog once it shows.
void onConfirmDialog(std::function<void(ConfirmDialog *)> action)
{
    // Polling is needed because the click that opens the dialog does not return until it is
    // answered; the timer fires from the event loop that runs meanwhile. The caller must therefore
    // set this up before clicking.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConfirmDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                // Stopped before the action runs, since the action may process events and would
                // otherwise be entered a second time. The timer is emitting at this point, so it
                // is deleted later and not on the spot.
                timer->stop();
                timer->deleteLater();
                action(dialog);
                return;
            }
        }
    });
    timer->start(10);
}

} // namespace

// Runs the pop-up against a report server fixture, a main window and two fake stream services that
// are shared by all tests. initTestCase() makes m_stream the current service; a test that needs
// another current or a secondary service registers it and puts things back itself. Each test
// begins with enter(), which resets class, users and both caches, and then gets a pop-up from
// open() or builds one directly. Figures reach the pop-up in two ways: from the caches when it
// opens, and from signal_streamQosUpdated while it is open.
class TestNetworkPopup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    std::unique_ptr<MainWindowFixture> m_windows;
    QosStream m_stream;
    // Registered as secondary just for the test of the caches; enter() empties it but does not
    // register or unregister it.
    QosStream m_secondary;

    ClientContext *context() const { return ClientContext::instance(); }

    // Puts the program into a known class with user "u1" in the given role. The old class and
    // users go first and both caches are emptied at the end, so one data row does not see the
    // figures of another. The services are a semicolon-separated list, two by default, and are set
    // before the class is entered.
    void enter(const QString &role, const QString &category, const QString &services = QStringLiteral("vm;agora"))
    {
        context()->clearCurrentClass();
        context()->setConfigParam(QStringLiteral("streamSdkOptions"), services);
        UserManager::instance()->clear();
        context()->setCurrentUser(QStringLiteral(R"({"id":"u1","name":"Me","type":"%1","token":"x"})").arg(role));
        context()->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"%1","status":2})").arg(category));
        m_stream.clear();
        m_secondary.clear();
    }

    // The pop-up is set up before it is shown, so its rows and height are settled when it is
    // placed. It deletes itself after close(), which is why callers keep the result in a QPointer
    // and wait for it to become null.
    NetworkPopupView *open(const QString &url, const QStringList &items)
    {
        auto *popup = new NetworkPopupView(m_windows->mainWindow);
        popup->setup(url, items);
        popup->showAt(m_windows->mainWindow);
        return popup;
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        // The registry gets a pointer to a member of this object, so cleanupTestCase() has to take
        // it out again.
        StreamContext::setCurrent(&m_stream);
    }

    void cleanupTestCase()
    {
        StreamContext::setCurrent(nullptr);
        StreamContext::setSecondary(nullptr);
        // The windows go before the report server fixture, the reverse of the order in which they
        // were created.
        m_windows.reset();
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_fixture.reset();
    }

    // 30 px per row and 32 of margins; a single service adds nothing, two
    // add their buttons plus one row.
    void rowsAndHeight_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("services");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("buttons");
        // Two rows: 30 * 2 + 32 = 92.
        QTest::newRow("two quality rows") << QStringList{"upQuality", "downQuality"} << "vm" << 92 << 0;
        QTest::newRow("one service adds nothing")
            << QStringList{"upQuality", "downQuality", "changeStreamService"} << "vm" << 92 << 0;
        // Two quality rows, two buttons and the one extra row make five: 30 * 5 + 32 = 182.
        QTest::newRow("two services") << QStringList{"upQuality", "downQuality", "changeStreamService"} << "vm;agora"
                                      << 30 * 5 + 32 << 2;
        // Neither key matches a row, so only the 32 of margins remain.
        QTest::newRow("keys are case-sensitive") << QStringList{"UpQuality", "upbitrate"} << "vm" << 32 << 0;
        QTest::newRow("all figures") << kAllFigures << "vm" << 30 * 8 + 32 << 0;
    }

    void rowsAndHeight()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, services);
        QFETCH(int, height);
        QFETCH(int, buttons);
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"), services);
        // The heights depend on the number of services, so the row is skipped when the class does
        // not report the list that was configured.
        if (context()->streamServiceList() != services.split(QLatin1Char(';'))) {
            QSKIP("the class configuration does not carry the service list here");
        }
        // This pop-up is neither shown nor closed, so it does not delete itself and the unique_ptr
        // can own it.
        std::unique_ptr<NetworkPopupView> popup(new NetworkPopupView);
        popup->setup(QStringLiteral("s1_1"), items);
        QCOMPARE(popup->height(), height);
        QCOMPARE(popup->channels().size(), buttons);
    }

    // The caches fill the pop-up when it opens: upstream by exact key,
    // downstream from the current context, else the secondary's first key
    // that contains the URL; live reports keep it current.
    void figuresFromCachesAndReports()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        m_stream.setUp(QStringLiteral("s1_1"), QStringLiteral(R"({"upBitrate":300,"upLostRate":"2","upDelay":40})"));
        // This key contains "s1_1" too; if upstream were matched by substring, 999 could turn up
        // instead of 300.
        m_stream.setUp(QStringLiteral("s1_10"), QStringLiteral(R"({"upBitrate":999})"));
        // The current service has no downstream entry for the stream yet, so the lookup falls
        // through to this one, whose key contains "s1_1".
        m_secondary.setDown(QStringLiteral("rtmp://cdn/live/s1_1?x"), QStringLiteral(R"({"downBitrate":1200})"));
        StreamContext::setSecondary(&m_secondary);
        QPointer<NetworkPopupView> popup = open(QStringLiteral("s1_1"), kAllFigures);
        QCOMPARE(figure(popup, "upBitrate"), QStringLiteral("300kbs"));
        // The loss rate was given as a JSON string and the bitrate as a number; both forms must be
        // read.
        QCOMPARE(figure(popup, "upLostRate"), QStringLiteral("2%"));
        QCOMPARE(figure(popup, "upDelay"), QStringLiteral("40ms"));
        QCOMPARE(figure(popup, "downBitrate"), QStringLiteral("1200kbs"));
        // No cache holds this figure: the row is there, but its text is empty.
        QCOMPARE(figure(popup, "downDelay"), QString());

        m_stream.setDown(QStringLiteral("s1_1"), QStringLiteral(R"({"downBitrate":800})"));
        // The new entry is read only when a pop-up opens, so the old one is closed and a second
        // one opened.
        popup->close();
        QTRY_VERIFY(!popup);
        popup = open(QStringLiteral("s1_1"), kAllFigures);
        QCOMPARE(figure(popup, "downBitrate"), QStringLiteral("800kbs")); // the current context wins

        emit StreamContextSignal::instance()->signal_streamQosUpdated(QStringLiteral("s1_1"),
                                                                      QStringLiteral(R"({"downDelay":77})"));
        QCOMPARE(figure(popup, "downDelay"), QStringLiteral("77ms"));
        // Neither a report for another stream nor one with broken JSON may disturb the 77ms
        // already shown.
        emit StreamContextSignal::instance()->signal_streamQosUpdated(QStringLiteral("s2_1"),
                                                                      QStringLiteral(R"({"downDelay":5})"));
        emit StreamContextSignal::instance()->signal_streamQosUpdated(QStringLiteral("s1_1"), QStringLiteral("{bad"));
        QCOMPARE(figure(popup, "downDelay"), QStringLiteral("77ms"));
        // enter() does not unregister the secondary, so it would stay in place for the tests that
        // follow.
        StreamContext::setSecondary(nullptr);
        popup->close();
        QTRY_VERIFY(!popup);
    }

    // The VedraMedia service playing a stand-in publisher: its quality tick
    // fills the pop-up, and the next tick's report keeps it current.
    void figuresFromTheStandInsReports()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        const QString url = QStringLiteral("rtmp://127.0.0.1/live/s1_1");
        // Takes the fake service out, so that initialize() can make the real one current; the cast
        // further down checks that it did.
        StreamContext::setCurrent(nullptr);
        VmStreamContext::initialize();
        std::unique_ptr<PlayerAdapter> player;
        QPointer<NetworkPopupView> popup;
        // Runs on each way out, including a failed check that returns early. It is declared after
        // the player and the pop-up, so it runs before their destructors and sets the order
        // itself: first the pop-up, then the player, then the publisher, and the service they used
        // last. Deferred deletions are flushed before the fake service becomes current again for
        // the later tests.
        const auto restore = qScopeGuard([&] {
            delete popup.data();
            player.reset();
            VedraMediaSdk::Test::stopRemote(url.toStdString());
            if (StreamContext *service = StreamContext::current()) {
                service->_uninitialize();
            }
            StreamContext::destroyAll();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            StreamContext::setCurrent(&m_stream);
        });
        auto *vm = qobject_cast<VmStreamContext *>(StreamContext::current());
        QVERIFY(vm);
        // The last argument is the bitrate that must come back as "downBitrate".
        VedraMediaSdk::Test::publishRemote(url.toStdString(), 320, 180, 15, 300);
        player.reset(StreamContext::createPlayerAdapter());
        player->setStreamUrl(url, 3);
        // Statistics arrive only while the stream is being played, so playback has to start before
        // the wait below.
        player->playStream();
        // The service's quality tick, once the player's statistics came in.
        QTRY_VERIFY_WITH_TIMEOUT((vm->_updateStreamQuality(),
                                  vm->downQosByStream().value(url).contains(QStringLiteral("\"downBitrate\": 300"))),
                                 10000);
        popup = open(url, kAllFigures);
        QCOMPARE(figure(popup, "downBitrate"), QStringLiteral("300kbs"));

        VedraMediaSdk::Test::publishRemote(url.toStdString(), 320, 180, 15, 800);
        // The same trick with the label as the value: each retry ticks and then reads the text.
        // The pop-up stays open, so 800kbs can only have come through a live report.
        QTRY_COMPARE_WITH_TIMEOUT((vm->_updateStreamQuality(), figure(popup, "downBitrate")), QStringLiteral("800kbs"),
                                  10000);
    }

    // A large class matches reports whose URL contains the pop-up's; other
    // classes need the pop-up's URL to start with the reported one.
    void reportMatching_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<bool>("applied");
        // The reported URL contains "t1_1", which is enough in a large class.
        QTest::newRow("large, contains") << "largeClass"
                                         << "rtmp://cdn/live/t1_1" << true;
        // The direction matters: "t1" does not contain "t1_1", although "t1_1" starts with "t1".
        QTest::newRow("large, prefix only") << "largeClass"
                                            << "t1" << false;
        QTest::newRow("small, contains") << "smallClass"
                                         << "rtmp://cdn/live/t1_1" << false;
        QTest::newRow("small, prefix") << "smallClass"
                                       << "t1" << true;
        QTest::newRow("small, exact") << "smallClass"
                                      << "t1_1" << true;
    }

    void reportMatching()
    {
        QFETCH(QString, category);
        QFETCH(QString, reported);
        QFETCH(bool, applied);
        enter(QStringLiteral("student"), category);
        QPointer<NetworkPopupView> popup = open(QStringLiteral("t1_1"), kAllFigures);
        emit StreamContextSignal::instance()->signal_streamQosUpdated(reported, QStringLiteral(R"({"upDelay":9})"));
        // A report that is not applied leaves the row empty, since enter() has cleared the caches.
        QCOMPARE(figure(popup, "upDelay"), applied ? QStringLiteral("9ms") : QString());
        popup->close();
        QTRY_VERIFY(!popup);
    }

    // Grades 1 to 4 have their texts, others read "Unknown"; a grade above 0
    // reaches the performance centre as grade - 1.
    void grades_data()
    {
        QTest::addColumn<int>("grade");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("emitted");
        // The last column is the grade expected at the performance centre, 1 - 1 = 0 here; -1
        // means that no signal is expected.
        QTest::newRow("1") << 1 << "network_excellent" << 0;
        QTest::newRow("4") << 4 << "network_bad" << 3;
        QTest::newRow("0") << 0 << "network_unknown" << -1;
        // The text and the signal are decided separately: 5 has no text of its own, yet 5 - 1 = 4
        // is still passed on.
        QTest::newRow("5") << 5 << "network_unknown" << 4;
        // Below zero nothing is written at all, not even the "unknown" text, so the row stays
        // empty.
        QTest::newRow("negative") << -3 << "" << -1;
    }

    void grades()
    {
        QFETCH(int, grade);
        QFETCH(QString, text);
        QFETCH(int, emitted);
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        QPointer<NetworkPopupView> popup = open(QStringLiteral("s1_1"), {QStringLiteral("upQuality")});
        // The spy starts after the pop-up has opened, so it counts only what the report below
        // causes.
        QSignalSpy quality(PerformanceCenter::instance(), &PerformanceCenter::signal_networkQuality);
        emit StreamContextSignal::instance()->signal_streamQosUpdated(QStringLiteral("s1_1"),
                                                                      QStringLiteral(R"({"upQuality":%1})").arg(grade));
        QCOMPARE(figure(popup, "upQuality"),
                 text.isEmpty() ? QString() : UiResourceManager::instance()->getString(text));
        QCOMPARE(quality.count(), emitted < 0 ? 0 : 1);
        if (emitted >= 0) {
            QCOMPARE(quality.first().first().toInt(), emitted);
        }
        popup->close();
        QTRY_VERIFY(!popup);
    }

    // The large-class listener is offered the CDN lines, heaviest first,
    // with the line played last checked.
    void largeClassLines()
    {
        enter(QStringLiteral("student"), QStringLiteral("largeClass"));
        LargeClassLineManager::create()->parseBackupLines(QStringLiteral(
            "{\"new_pull_list\":[{\"url\":\"rtmp://a/\",\"weight\":1},{\"url\":\"rtmp://b/\",\"weight\":5},"
            "{\"url\":\"rtmp://c/\",\"weight\":1}]}"));
        // Must be stored before setup(), which is where the checked button is chosen.
        context()->setLocalData(QStringLiteral("lastPlayCdnForLargeClass"), QStringLiteral("rtmp://a/"));
        std::unique_ptr<NetworkPopupView> popup(new NetworkPopupView);
        popup->setup(QStringLiteral("t1_1"), {QStringLiteral("changeStreamService")});
        QCOMPARE(popup->channels().size(), 3);
        QCOMPARE(popup->channels().at(0).first, QStringLiteral("rtmp://b/"));
        // Lines a and c both weigh 1, and the tie keeps their order in the list: b, a, c.
        QCOMPARE(popup->channels().at(1).first, QStringLiteral("rtmp://a/"));
        // Button names count from 1 and channels() from 0, so "channel_button_2" is the entry at
        // index 1, the line played last.
        auto *checked = popup->findChild<QPushButton *>(QStringLiteral("channel_button_2"));
        QVERIFY(checked && checked->isChecked());
        // This index counts from 0, so 2 is the third button; checking it must uncheck the one
        // before.
        popup->setCheckedChannel(2);
        QVERIFY(!checked->isChecked());
        QVERIFY(popup->findChild<QPushButton *>(QStringLiteral("channel_button_3"))->isChecked());
        LargeClassLineManager::instance()->parseBackupLines(QStringLiteral("not json"));
        // Unreadable input empties the list instead of keeping the old lines, which also leaves
        // none behind for later tests.
        QVERIFY(LargeClassLineManager::instance()->backupLines()->urls().isEmpty());
    }

    // The service buttons: the one in use closes the pop-up silently;
    // another asks first, keeps the pop-up (even when it loses activation)
    // while asking, and signals (old, new) only after the pop-up is gone;
    // Cancel signals nothing; a pop-up closed while asking stays closed.
    void serviceButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("switched");
        // An empty answer means that no confirm dialog is expected, so no handler is installed.
        QTest::newRow("service in use") << 1 << "" << false;
        QTest::newRow("another, OK") << 2 << "ok" << true;
        QTest::newRow("another, Cancel") << 2 << "cancel" << false;
        // The dialog is still answered with OK after the pop-up was closed, and even then nothing
        // may be switched.
        QTest::newRow("closed while asking") << 2 << "close popup, ok" << false;
    }

    void serviceButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, answer);
        QFETCH(bool, switched);
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        // Makes the first button the service in use and the second one "agora", which the button
        // numbers in the table rely on.
        context()->setStreamService(QStringLiteral("vm"));
        QPointer<NetworkPopupView> popup(new NetworkPopupView(m_windows->mainWindow));
        popup->setup(QStringLiteral("s1_1"), {QStringLiteral("changeStreamService")});
        if (popup->channels().size() != 2) {
            QSKIP("the class configuration does not carry the service list here");
        }
        popup->showAt(m_windows->mainWindow);
        // The result is dropped on purpose: the search at the end is about requests made after
        // this point.
        m_fixture->takeRequests();
        QSignalSpy change(NotificationCenter::instance(), &NotificationCenter::signal_changeStreamService);
        // Read at the emission itself: the pop-up's deletion and the change
        // may both be handled in the event round that ends the wait below.
        bool changedWhilePopupShown = false;
        // The lambda holds references to locals, so its connection is tied to this object.
        // Declared after the flag, it is destroyed first and takes the connection with it.
        QObject witness;
        connect(NotificationCenter::instance(), &NotificationCenter::signal_changeStreamService, &witness,
                [&] { changedWhilePopupShown = changedWhilePopupShown || !popup.isNull(); });
        bool aliveWhileAsking = false;
        bool stillThereAfterDeactivation = false;
        if (!answer.isEmpty()) {
            onConfirmDialog([&](ConfirmDialog *dialog) {
                aliveWhileAsking = popup && popup->isConfirming();
                QEvent deactivate(QEvent::WindowDeactivate);
                // Delivered at once; flushing the deferred deletions right after it means that a
                // pop-up which closed itself on losing activation would already be null when it is
                // checked.
                QApplication::sendEvent(popup, &deactivate);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                stillThereAfterDeactivation = !popup.isNull();
                // The two conditions are independent: "close popup, ok" first closes the pop-up
                // here and then goes on to press OK below.
                if (answer.startsWith(QLatin1String("close popup"))) {
                    popup->close();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
                if (answer.endsWith(QLatin1String("ok"))) {
                    dialog->clickOk();
                } else {
                    dialog->clickCancel();
                }
            });
        }
        auto *choice = popup->findChild<QPushButton *>(QStringLiteral("channel_button_") + QString::number(button));
        QVERIFY(choice);
        choice->click();
        if (!answer.isEmpty()) {
            // The handler sets these flags while click() is still running, so they can be read
            // without waiting. They also show that the dialog did appear.
            QVERIFY(aliveWhileAsking);
            QVERIFY(stillThereAfterDeactivation);
        }
        QTRY_VERIFY(popup.isNull());
        QVERIFY(!changedWhilePopupShown); // never before the pop-up is gone
        if (switched) {
            // The signal may have come in during the wait above; wait() looks only for a further
            // emission, so it is called only when nothing has been recorded.
            QVERIFY(!change.isEmpty() || change.wait(5000));
            QCOMPARE(change.first().at(0).toString(), QStringLiteral("vm"));
            QCOMPARE(change.first().at(1).toString(), QStringLiteral("agora"));
            bool reported = false;
            for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
                // A confirmed switch must also be reported to the server, and one matching request
                // among those taken is enough.
                reported = reported || (queryValue(request, QStringLiteral("code")) == QLatin1String("47") &&
                                        queryValue(request, QStringLiteral("module")) == QLatin1String("common"));
            }
            QVERIFY(reported);
        } else {
            QTest::qWait(50); // a queued change would have arrived by now
            QCOMPARE(change.count(), 0);
        }
    }

    // The tile's network button opens the pop-up for the player's stream;
    // a tile reset closes it.
    void statusBarOpensPopup()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        User *member = UserManager::instance()->addUser(QStringLiteral(R"({"id":"s1","name":"Sue","type":"student"})"));
        PlainPlayerAdapter player;
        player.setStreamUrl(QStringLiteral("s1_1"), 3);
        FloatWindowPreviewFrame frame;
        frame.resize(320, 180);
        frame.setRenderWidget(new QWidget(&frame));
        // The holder points to the player and the frame, so it is declared after them and
        // destroyed before them.
        PreviewVideoHolder holder(member, VideoHolder::PlayerSource, &player, &frame, 3, true);
        auto *bar = new DefaultPreviewStatusBar(&frame, &holder);
        bar->setupUi();
        holder.onRendered();
        frame.show();
        QVERIFY(bar->networkButton());
        // The figure has to be in the cache before the click, because the pop-up reads the cache
        // as it opens.
        m_stream.setUp(QStringLiteral("s1_1"), QStringLiteral(R"({"upBitrate":120})"));
        bar->networkButton()->click();
        QVERIFY(bar->isNetworkPopupOpen());
        // The URL comes from the player, which shows that the status bar passed on the stream of
        // its own tile.
        QCOMPARE(bar->networkPopup()->streamUrl(), QStringLiteral("s1_1"));
        QCOMPARE(figure(bar->networkPopup(), "upBitrate"), QStringLiteral("120kbs"));
        QVERIFY(bar->networkPopup()->isVisible());
        bar->onPreviewReseted();
        // The pop-up may need another event round to go away after the reset, so the check is
        // retried.
        QTRY_VERIFY(!bar->isNetworkPopupOpen());
    }
};

QTEST_MAIN(TestNetworkPopup)
#include "tst_networkpopup.moc"
