/*
 * Drives the process-wide ToastTipManager against a real host widget and judges it by the
 * TipBarBase children found there. For each test init makes a new 1000 x 600 host, hands it to the
 * manager and turns toasts on, and cleanup resets the manager before the host goes. The tests see
 * the stack through bars and barYs, which give the visible bars from the top down, so positions,
 * widths and texts are compared as a user would meet them. Checks that depend on a bar leaving or
 * a timer firing poll or wait, because those need the event loop to run.
 */
#include "clientcontextscope.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "widgets/tipbarbase.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Distance handed to setHostWidget. The first bar's y equals it, so a stack of three stands at 20,
// 64 and 108.
const int kTop = 20;

} // namespace

class TestToastTipManager : public QObject
{
    Q_OBJECT

private:
    // Owned by the test: made in init, deleted in cleanup. The bars are looked up among its
    // children.
    QWidget *m_host = nullptr;
    // One object for the whole run, so whatever a test leaves in it carries over unless cleanup
    // resets it.
    ToastTipManager *m_toasts = nullptr;

    // Visible bars, top first.
    QList<TipBarBase *> bars() const
    {
        QList<TipBarBase *> visible;
        // Parentage decides here, not placement: a bar that is a window of its own is still found,
        // as the host stays its parent.
        for (TipBarBase *bar : m_host->findChildren<TipBarBase *>()) {
            // Also false for a bar inside a hidden host, so an empty result need not mean that no
            // toast exists.
            if (bar->isVisible()) {
                visible << bar;
            }
        }
        // findChildren does not order by position. Without the sort, first() would not reliably be
        // the top bar.
        std::sort(visible.begin(), visible.end(), [](TipBarBase *a, TipBarBase *b) { return a->y() < b->y(); });
        return visible;
    }

    QList<int> barYs() const
    {
        QList<int> ys;
        for (TipBarBase *bar : bars()) {
            ys << bar->y();
        }
        return ys;
    }

private slots:
    void initTestCase()
    {
        // Toast texts may be keys of the string table, and textsAndWidths and longTextsShowWhole
        // rely on their texts being loaded.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_toasts = ToastTipManager::instance();
        QCOMPARE(m_toasts, ToastTipManager::instance());
    }

    void init()
    {
        m_host = new QWidget();
        m_host->resize(1000, 600);
        // Children of a hidden widget are never visible, so bars() would stay empty without this.
        m_host->show();
        m_toasts->setHostWidget(m_host, kTop, 0);
        // The reset in cleanup switches toasts off, so each test has to switch them on again.
        m_toasts->enableToasts();
    }

    void cleanup()
    {
        // The bars are children of the host and die with it, so the manager gives them up first.
        m_toasts->reset();
        delete m_host;
        m_host = nullptr;
    }

    void nothingWithoutHostOrWhileDisabled()
    {
        m_toasts->reset();
        // 0 is the answer when no toast was made; the id of a real one is above 0. After
        // enableToasts alone an id comes back, with no second call of setHostWidget.
        QCOMPARE(showToast(1, QStringLiteral("ok"), 5000), 0);
        m_toasts->enableToasts();
        QVERIFY(showToast(1, QStringLiteral("ok"), 5000) > 0);
    }

    void barsStack44Apart()
    {
        const int first = showToast(1, QStringLiteral("first"), 5000);
        showToast(1, QStringLiteral("second"), 5000);
        showToast(1, QStringLiteral("third"), 5000);
        // Each bar starts 44 below the one before: a height of 36 and a gap of 8.
        QCOMPARE(barYs(), (QList<int>{kTop, kTop + 44, kTop + 88}));
        QCOMPARE(bars().first()->height(), 36);

        LogCapture log;
        closeToast(first);
        // With the top bar gone the others move up, "second" from 64 to 20 and "third" from 108 to
        // 64.
        QTRY_COMPARE(barYs(), (QList<int>{kTop, kTop + 44}));
        QCOMPARE(bars().first()->rawText(), QStringLiteral("second"));
        // The id is spent by now. A second close logs one line and must leave the remaining bars
        // where they are.
        closeToast(first);
        QVERIFY(log.contains(QStringLiteral("ToastTipManager::closeTip,not found:%1").arg(first)));
        QCOMPARE(barYs(), (QList<int>{kTop, kTop + 44}));
    }

    void textsAndWidths()
    {
        // The text is a key here, so the bar displays the text looked up for it. A text that is no
        // key is displayed as it stands, as the update below shows.
        const int keyed = showToast(1, QStringLiteral("waitingconnect"), 5000);
        QCOMPARE(bars().first()->displayText(),
                 UiResourceManager::instance()->getString(QStringLiteral("waitingconnect")));
        QVERIFY(bars().first()->width() >= 200);
        updateToastText(keyed, QStringLiteral("plain words"));
        QCOMPARE(bars().first()->displayText(), QStringLiteral("plain words"));
        QVERIFY(m_toasts->isTipShowing(QStringLiteral("plain words")));
        // isTipShowing goes by the present text, so the key that the update replaced no longer
        // counts.
        QVERIFY(!m_toasts->isTipShowing(QStringLiteral("waitingconnect")));
        closeToast(keyed);

        showToast(1, QStringLiteral("x"), 5000);
        // One letter needs less than the least width, so the bar stays at 200 and is centred in
        // the host: (1000 - 200) / 2 = 400, then 430 with the offset.
        QCOMPARE(bars().first()->width(), 200);
        QCOMPARE(bars().first()->x(), (1000 - 200) / 2);
        m_toasts->setHorizontalOffset(30);
        QCOMPARE(bars().first()->x(), (1000 - 200) / 2 + 30);
        // The next check reads first() without polling, so closeAll has to take the old bar out of
        // sight at once.
        m_toasts->closeAll();

        ManualToastAction *action = m_toasts->createManualAction(QStringLiteral("retry"), QStringLiteral("Retry"));
        m_toasts->makeToast(2, QStringLiteral("x"), 0, action);
        // The same one-letter text as before, so the growth from 200 to 304 comes from the action
        // alone.
        QCOMPARE(bars().first()->width(), 200 + 38 + 66);
    }

    // Each expiry closes its own toast: a later, shorter toast goes first.
    void eachExpiryClosesItsOwnToast()
    {
        // Seconds apart, so that a loaded machine still sees the long one alone.
        showToast(0, QStringLiteral("long"), 8000);
        showToast(0, QStringLiteral("short"), 3000);
        // One bar is left from about 3 s to about 8 s after the start. The 30 s are only an upper
        // limit for the polling.
        QTRY_COMPARE_WITH_TIMEOUT(bars().size(), 1, 30000);
        // An expiry that took the oldest toast instead of its own would leave "short" here.
        QCOMPARE(bars().first()->rawText(), QStringLiteral("long"));
        QCOMPARE(bars().first()->y(), kTop);
        QTRY_COMPARE_WITH_TIMEOUT(bars().size(), 0, 30000);
    }

    // A timer of a toast that closeAll took away leaves a new toast alone.
    void staleTimerLeavesNewToastsAlone()
    {
        showToast(0, QStringLiteral("old"), 200);
        // Timers fire in the order they expire: once this one has, so has the old toast's.
        QTimer pastOldExpiry;
        pastOldExpiry.setSingleShot(true);
        // A coarse timer may be off by some percent; the precise one keeps its 400 ms clearly
        // behind the 200 ms of the old toast.
        pastOldExpiry.setTimerType(Qt::PreciseTimer);
        QSignalSpy pastOld(&pastOldExpiry, &QTimer::timeout);
        pastOldExpiry.start(400);
        // The old toast goes while its timer may still be running, and the new one is made before
        // that timer would fire.
        m_toasts->closeAll();
        // Far beyond the wait, however slow the machine.
        showToast(0, QStringLiteral("new"), 600000);
        // wait runs the event loop, which gives a leftover timer its chance to do harm before the
        // bars are counted.
        QVERIFY(pastOld.wait(30000));
        QCOMPARE(bars().size(), 1);
        QCOMPARE(bars().first()->rawText(), QStringLiteral("new"));
    }

    void manualToastActions()
    {
        ManualToastAction *action = m_toasts->createManualAction(QStringLiteral("retry"), QStringLiteral("Retry"));
        // Actions are kept by name: the second call returns the first object and drops its own
        // caption.
        QCOMPARE(m_toasts->createManualAction(QStringLiteral("retry"), QStringLiteral("Other")), action);
        QCOMPARE(action->actionText(), QStringLiteral("Retry"));
        QSignalSpy done(action, &ManualToastAction::signal_doAction);
        bool closedBeforeCallerRan = false;
        // Runs inside the click, as sender and receiver share a thread, and notes whether the bar
        // had already gone when the caller's handler was reached.
        connect(action, &ManualToastAction::signal_doAction, this, [&] { closedBeforeCallerRan = bars().isEmpty(); });

        QVERIFY(m_toasts->makeToast(2, QStringLiteral("failed"), 0, action) > 0);
        // An action can be on show only once at a time, so a second toast with it is refused with
        // 0.
        QCOMPARE(m_toasts->makeToast(2, QStringLiteral("failed"), 0, action), 0);
        QPushButton *actionButton = nullptr;
        // The bar has a close button as well, so the action's button is picked by its caption.
        for (QPushButton *button : bars().first()->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Retry")) {
                actionButton = button;
            }
        }
        QVERIFY(actionButton);
        QTest::mouseClick(actionButton, Qt::LeftButton);
        QCOMPARE(done.count(), 1);
        QVERIFY(closedBeforeCallerRan);
        // Being no longer shown frees the action, which is why the next makeToast gets an id
        // again.
        QVERIFY(!action->isShown());

        QVERIFY(m_toasts->makeToast(2, QStringLiteral("failed"), 0, action) > 0);
        m_toasts->closeManualToast(QStringLiteral("retry"));
        QTRY_VERIFY(bars().isEmpty());
        // The action outlives its toast: closing by name removes the bar, and the object can still
        // be found for the next one.
        QCOMPARE(m_toasts->findManualAction(QStringLiteral("retry")), action);
        QCOMPARE(m_toasts->findManualAction(QStringLiteral("nothing")), nullptr);
    }

    // The bar is released only once its close click has been delivered.
    void closedFromItsOwnButton()
    {
        ManualToastAction *action = m_toasts->createManualAction(QStringLiteral("notice"), QString());
        m_toasts->makeToast(2, QStringLiteral("notice"), 0, action);
        showToast(1, QStringLiteral("below"), 5000);
        TipBarBase *bar = bars().first();
        // Turns null when the bar is destroyed, which tells a released bar from one that is merely
        // hidden.
        QPointer<TipBarBase> guard(bar);
        const QList<QPushButton *> buttons = bar->findChildren<QPushButton *>();
        // An empty caption adds no action button, so the single button is the one that closes.
        QCOMPARE(buttons.size(), 1);
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QTRY_VERIFY(!guard);
        QCOMPARE(barYs(), QList<int>{kTop});
    }

    void resetTurnsToastsOff()
    {
        showToast(1, QStringLiteral("a"), 5000);
        m_toasts->reset();
        // reset closes what is on display as well as refusing what comes later.
        QTRY_VERIFY(bars().isEmpty());
        QCOMPARE(showToast(1, QStringLiteral("a"), 5000), 0);
        m_toasts->enableToasts();
        QVERIFY(showToast(1, QStringLiteral("a"), 5000) > 0);
    }

    // A long text shows whole, on a desktop whose font is smaller than the
    // bar's (9 points against the label's 14 pixels), whether the class
    // showed when the toast came or only later: the label is as wide as its
    // text in the font it is drawn in, and on the grab the white text ends
    // well before the bar's edge instead of being cut there.
    void longTextsShowWhole_data()
    {
        QTest::addColumn<QString>("text");
        // False makes the toast while its host is hidden, so its width is settled before anything
        // has been on screen.
        QTest::addColumn<bool>("hostShown");
        QTest::newRow("the busy CPU") << QStringLiteral("cpuHighHint") << true;
        QTest::newRow("a camera in trouble") << QStringLiteral("cameraExceptionNegativeEffectHint") << true;
        QTest::newRow("a literal text") << QStringLiteral("Mia, Leo and Zoe answered; Ann is still thinking it over")
                                        << true;
        QTest::newRow("the busy CPU, before the class shows") << QStringLiteral("cpuHighHint") << false;
    }

    void longTextsShowWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, hostShown);
        const QFont desktopFont = QApplication::font();
        QApplication::setFont(QFont(desktopFont.family(), 9));
        // The font belongs to the whole application, and a failing check returns at once, so a
        // guard puts it back on every way out.
        const auto fontAgain = qScopeGuard([desktopFont] { QApplication::setFont(desktopFont); });
        m_host->setVisible(hostShown);
        QVERIFY(showToast(0, text, 60000) > 0);
        m_host->show();
        // value(0) gives null for an empty list, so a missing bar fails the next check instead of
        // crashing.
        TipBarBase *bar = bars().value(0);
        QVERIFY(bar);
        const QString shown = bar->displayText();
        // Catches a key without a text: shown raw, even the longer key has only 33 letters and
        // would prove nothing about long texts.
        QVERIFY(shown.size() > 40);
        QLabel *label = nullptr;
        for (QLabel *child : bar->findChildren<QLabel *>()) {
            if (child->text() == shown) {
                label = child;
            }
        }
        QVERIFY(label);
        // Measured in the label's own font, which differs from the application's 9 points.
        const int advance = QFontMetrics(label->font()).horizontalAdvance(shown);
        QVERIFY2(label->contentsRect().width() >= advance,
                 qPrintable(QStringLiteral("%1 < %2").arg(label->contentsRect().width()).arg(advance)));

        const QImage grab = bar->grab().toImage();
        const QRect area = label->geometry();
        int inkRight = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                // Light pixels count as text. One is enough for a column, so after the loop
                // inkRight is the rightmost column with ink, or -1 if there was none.
                if (qGray(grab.pixel(x, y)) > 160) {
                    inkRight = x;
                    break;
                }
            }
        }
        QVERIFY(inkRight > area.left());
        // The text's last letter ends before the label's edge, by most of
        // the bar's right margin.
        QVERIFY2(inkRight < bar->width() - 20, qPrintable(QStringLiteral("%1 of %2").arg(inkRight).arg(bar->width())));
    }

    // In the large class the bars are windows of their own and wait while
    // the main window is minimized.
    void largeClassWaitsForTheHost()
    {
        ClientContextScope context;
        QVERIFY(context.isReady());
        ClientContext::instance()->setClassMode(QStringLiteral("largeClass"));
        QCOMPARE(ClientContext::instance()->classMode(), 3);
        m_toasts->setHostHidden(true);
        showToast(1, QStringLiteral("waiting"), 5000);
        // bars() leaves hidden bars out, so the waiting one is fetched directly from the host.
        TipBarBase *bar = m_host->findChild<TipBarBase *>();
        QVERIFY(bar->isWindow());
        QVERIFY(!bar->isVisible());
        m_toasts->setHostHidden(false);
        QVERIFY(bar->isVisible());
        // The context ends with this function, before cleanup runs, so the toasts are cleared
        // while it still exists.
        m_toasts->reset();
    }
};

QTEST_MAIN(TestToastTipManager)
#include "tst_toasttipmanager.moc"
