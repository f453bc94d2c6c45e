// The page bar and the scroll bar beside a document, over a recording
// adapter: what the teacher sees in the bar and what is announced to the
// class (page flips and scroll messages).
#include "docstestkit.h"

#include "documents/bars/pagescontrolbar.h"
#include "documents/bars/pagesscrollbar.h"
#include "documents/bars/scrollbarframe.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QString label(const PagesControlBar &bar)
{
    auto *button = bar.findChild<QPushButton *>(QStringLiteral("indexPage"));
    return button ? button->text() : QStringLiteral("<none>");
}

} // namespace

class TestPageBars : public QObject
{
    Q_OBJECT

private:
    // A page bar made as the container makes it, bound to a 10-page deck.
    struct Deck
    {
        // Members are destroyed in reverse order, so the adapter, declared before the bar,
        // outlives the bar that is bound to it.
        TestSlideAdapter adapter{QStringLiteral("deck"), nullptr, 1};
        PagesControlBar bar{QStringLiteral("key"), nullptr};
        QStringList announced;

        explicit Deck(int type = 1)
        {
            // Type and page count are set before the adapter is bound, so whatever the bar reads
            // on binding is already final. Changes made later by a test reach the bar only through
            // its polling or an emitted signal.
            adapter.type = type;
            adapter.count = 10;
            bar.setupUi();
            bar.hide();
            bar.setSlideAdapter(&adapter);
            // Both signals are written into one list as text, which lets the tests check their
            // order as well as their values: key "key", page 3 and step 1 become "flipped key 3
            // 1".
            QObject::connect(&bar, &PagesControlBar::signal_slidePageFlipped,
                             [this](const QString &key, int page, int step) {
                                 announced << QStringLiteral("flipped %1 %2 %3").arg(key).arg(page).arg(step);
                             });
            QObject::connect(&bar, &PagesControlBar::signal_slidePageChange, [this] { announced << "change"; });
        }
        // Waits until the bar has polled the adapter `polls` more times.
        bool waitPolls(int polls)
        {
            // The target counts from the reads made so far: after 7 reads, waiting for 3 more
            // polls ends at 10. The result is false if that takes longer than 5 seconds.
            const int target = adapter.pollReads + polls;
            return QTest::qWaitFor([&] { return adapter.pollReads >= target; }, 5000);
        }
    };

private slots:
    void openingShowsAndAnnouncesPageOne()
    {
        Deck deck;
        // The test emits the adapter's signal itself. The checks follow without a wait, so the bar
        // has to react within the emit.
        emit deck.adapter.signal_slideOpened(true);
        QVERIFY(deck.bar.isVisible());
        QCOMPARE(label(deck.bar), QStringLiteral("1/10"));
        QCOMPARE(deck.announced, (QStringList{"flipped key 1 0", "change"}));
    }

    void failedOpeningHidesTheBar()
    {
        Deck deck;
        emit deck.adapter.signal_slideOpened(false);
        QVERIFY(!deck.bar.isVisible());
        QVERIFY(deck.announced.isEmpty());
    }

    void stepChangeIsAnnouncedOnTheSamePage()
    {
        Deck deck;
        emit deck.adapter.signal_slideOpened(true);
        deck.announced.clear();
        // Only the field changes and no signal is emitted, so the bar can learn of the new page
        // only by polling.
        deck.adapter.page = 3;
        QTRY_COMPARE(deck.announced, (QStringList{"flipped key 3 0", "change"}));
        deck.adapter.step = 1;
        // Two entries for the move to page 3 plus two for the step make four; index 2 is therefore
        // the flip message of the second pair.
        QTRY_COMPARE(deck.announced.size(), 4);
        QCOMPARE(deck.announced.at(2), QStringLiteral("flipped key 3 1"));
        QCOMPARE(label(deck.bar), QStringLiteral("3/10"));
    }

    void pagesOutsideTheDeckAreClamped_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("shown");
        // The deck has 10 pages numbered from 1, so 0 and -3 go up to 1 and 12 comes down to 10.
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("-3") << -3 << 1;
        QTest::newRow("12 of 10") << 12 << 10;
    }

    void pagesOutsideTheDeckAreClamped()
    {
        QFETCH(int, reported);
        QFETCH(int, shown);
        Deck deck;
        emit deck.adapter.signal_slideOpened(true);
        // Starts from page 5 so that each clamped result is a real change. From page 1, the rows 0
        // and -3 would clamp to the page already shown and there would be no flip to wait for.
        deck.adapter.page = 5;
        QTRY_COMPARE(label(deck.bar), QStringLiteral("5/10"));
        deck.announced.clear();
        deck.adapter.page = reported;
        QTRY_COMPARE(deck.announced, (QStringList{QStringLiteral("flipped key %1 0").arg(shown), "change"}));
        QCOMPARE(label(deck.bar), QStringLiteral("%1/10").arg(shown));
        // The clamped page is not announced again on later polls.
        QVERIFY(deck.waitPolls(3));
        QCOMPARE(deck.announced.size(), 2);
    }

    void hiddenBarFollowsOnlyWebCourseware_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("followed");
        QTest::newRow("web courseware") << 5 << true;
        QTest::newRow("slide deck") << 1 << false;
    }

    void hiddenBarFollowsOnlyWebCourseware()
    {
        QFETCH(int, type);
        QFETCH(bool, followed);
        Deck deck(type);
        emit deck.adapter.signal_slideOpened(true);
        // The bar is hidden after opening, since opening shows it. The messages of the opening are
        // then cleared, leaving only what the hidden bar announces.
        deck.bar.hideBar();
        deck.announced.clear();
        deck.adapter.page = 4;
        // The wait must succeed for both rows, so the adapter is still read behind a hidden slide
        // deck bar. Its silence is thus not the result of polling having stopped.
        QVERIFY(deck.waitPolls(3));
        QCOMPARE(!deck.announced.isEmpty(), followed);
    }

    void pageCountFoundLaterShowsTheBar_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("web courseware") << 5 << true;
        QTest::newRow("icourse stays hidden") << 11 << false;
    }

    void pageCountFoundLaterShowsTheBar()
    {
        QFETCH(int, type);
        QFETCH(bool, shown);
        // Both rows open an adapter of type 5; the "type" column goes into subType, which is what
        // tells the two cases apart.
        Deck deck(5);
        deck.adapter.subType = type;
        // With no pages known, even a successful opening leaves the bar hidden and its label
        // empty.
        deck.adapter.count = 0;
        emit deck.adapter.signal_slideOpened(true);
        QVERIFY(!deck.bar.isVisible());
        QCOMPARE(label(deck.bar), QString());
        deck.adapter.count = 7;
        // The next poll (within one 55 ms period) finds the pages.
        QVERIFY(deck.waitPolls(2));
        QCOMPARE(deck.bar.isVisible(), shown);
        // In the hidden case the bar keeps a page count of 0 although the adapter now reports 7.
        QCOMPARE(deck.bar.pageNum(), shown ? 7 : 0);
    }

    void keysTurnThePages_data()
    {
        QTest::addColumn<int>("key");
        // The name under which the adapter records the navigation call that the key must cause.
        QTest::addColumn<QString>("call");
        QTest::newRow("Home") << int(Qt::Key_Home) << "gotoFirst";
        QTest::newRow("Left") << int(Qt::Key_Left) << "gotoPrevious";
        QTest::newRow("Right") << int(Qt::Key_Right) << "gotoNext";
        QTest::newRow("End") << int(Qt::Key_End) << "gotoLast";
    }

    void keysTurnThePages()
    {
        QFETCH(int, key);
        QFETCH(QString, call);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        Deck deck;
        layout->addWidget(&deck.bar);
        emit deck.adapter.signal_slideOpened(true);
        window.show();
        // Shortcuts fire only in the active window, so the window is activated and waited for
        // before the key is sent.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The key is sent to the native window rather than to a widget, so it passes through Qt's
        // shortcut handling. windowHandle() is usable here because the window has been shown.
        QTest::keyClick(window.windowHandle(), Qt::Key(key));
        // A shortcut presses its button visibly first: the click follows.
        QTRY_COMPARE(deck.adapter.countOf(call), 1);
        // addWidget() made the bar a child of the window, but it is a member of Deck and not a
        // heap object. Detaching it keeps the window from ever deleting it as a child.
        deck.bar.setParent(nullptr);
    }
};

// The scroll bar of a long page held by the board's frame.
class TestScrollBars : public QObject
{
    Q_OBJECT

private:
    // A 20-pixel wide frame holding the bar of a page, by default 600 pixels high over 2000 pixels
    // of content, on page 2. Set-up follows a fixed order: the adapter's values first, then init,
    // frame and adapter, then the layout, and attachBar() before the single step is adjusted.
    struct Page
    {
        QWidget window;
        ScrollBarFrame *frame = new ScrollBarFrame(&window);
        TestSlideAdapter adapter{QStringLiteral("pdf"), nullptr, 2};
        std::shared_ptr<PagesScrollBar> bar = std::make_shared<PagesScrollBar>(QStringLiteral("key"), nullptr);
        QList<QVariantList> scrolled;

        explicit Page(int frameHeight = 600, int content = 2000)
        {
            frame->setGeometry(0, 0, 20, frameHeight);
            adapter.content = content;
            adapter.page = 2;
            bar->init();
            // A delay of 40 ms keeps the waits for the debounced scroll message short.
            bar->setMessageDelay(40);
            bar->setScrollBarFrame(frame);
            bar->setSlideAdapter(&adapter);
            auto *layout = new QHBoxLayout(frame);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(bar.get());
            frame->setScrollBar(bar);
            bar->attachBar();
            frame->adjustSingleStepLen();
            window.show();
            // Connected last, so nothing signalled during set-up gets into the list.
            QObject::connect(bar.get(), &PagesScrollBar::signal_slidePageScrolled,
                             [this](const QString &key, int page, double rate) {
                                 scrolled << QVariantList{key, page, rate};
                             });
        }
        // The layout made the bar a child of the frame, and a Qt parent deletes its children,
        // while shared_ptr owns the bar too. Detaching it here leaves shared ownership as the only
        // one and avoids a double delete.
        ~Page() { bar->setParent(nullptr); }

        // The page reports a new scroll position.
        void report(int offset)
        {
            // The offset is stored before the signal goes out, so a slot that asks the adapter
            // gets the same value as the argument.
            adapter.offset = offset;
            emit adapter.signal_updateScrollOffset(offset);
        }
    };

private slots:
    void rangeFollowsFrameAndPage_data()
    {
        QTest::addColumn<int>("frameHeight");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("singleStep");
        // The maximum is content minus frame height, 2000 - 600 = 1400, and the page step is the
        // frame height. The single step is a tenth of it, 60; for the 9-pixel frame, integer
        // division leaves 0.
        QTest::newRow("600 over 2000") << 600 << 1400 << 600 << 60;
        QTest::newRow("9-pixel frame") << 9 << 1991 << 9 << 0;
    }

    void rangeFollowsFrameAndPage()
    {
        QFETCH(int, frameHeight);
        QFETCH(int, maximum);
        QFETCH(int, pageStep);
        QFETCH(int, singleStep);
        Page page(frameHeight);
        QCOMPARE(page.bar->minimum(), 0);
        QCOMPARE(page.bar->maximum(), maximum);
        QCOMPARE(page.bar->pageStep(), pageStep);
        QCOMPARE(page.bar->singleStep(), singleStep);
        // Adjusting the range sent nothing to the page.
        QVERIFY(page.adapter.calls.filter(QStringLiteral("scrollTo")).isEmpty());
    }

    void dragIsAnnouncedOnceSettled()
    {
        Page page;
        QSignalSpy offsets(page.frame, &ScrollBarFrame::signal_updateScribbleScrollOffset);
        // Setting the value takes the place of a drag. It must lead to exactly one request to the
        // page, with the same offset.
        page.bar->setValue(300);
        QCOMPARE(page.adapter.calls.filter(QStringLiteral("scrollTo")), QStringList{"scrollTo(300)"});
        // The page follows in steps; each report moves the canvas at once,
        // and only the last is announced.
        page.report(120);
        page.report(300);
        QCOMPARE(offsets.size(), 2);
        QCOMPARE(offsets.last(), (QVariantList{"key", 300}));
        QCOMPARE(page.bar->lastOffset(), 300);
        // No event loop has run since the reports, so the delay timer cannot have fired yet.
        QVERIFY(page.scrolled.isEmpty());
        QTRY_COMPARE(page.scrolled.size(), 1);
        // The rate is the offset over the content height, 300 / 2000 = 0.15, and not over the
        // maximum of 1400.
        QCOMPARE(page.scrolled.first(), (QVariantList{"key", 2, 300.0 / 2000.0}));

        // An equal report moves nothing and announces nothing; the next
        // real one is announced alone.
        page.report(300);
        QCOMPARE(offsets.size(), 2);
        page.report(500);
        // The total is 2, one message for the first drag and one for offset 500; a message for the
        // equal report would make it 3 once settled.
        QTRY_COMPARE(page.scrolled.size(), 2);
        QCOMPARE(page.scrolled.last(), (QVariantList{"key", 2, 0.25}));
    }

    // A page change announced by the page bar: a page-turning document
    // scrolled down goes back to its top; a PDF or Word page, whose page
    // changed because it was scrolled there, stays where it is.
    void turningThePageScrollsToTheTop_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<bool>("toTop");
        QTest::newRow("page-turning") << 5 << true;
        QTest::newRow("pdf") << 2 << false;
        QTest::newRow("word") << 12 << false;
    }

    void turningThePageScrollsToTheTop()
    {
        QFETCH(int, subType);
        QFETCH(bool, toTop);
        Page page;
        page.adapter.subType = subType;
        // Scrolls down first and waits for that message to arrive, then clears both records.
        // Otherwise the delayed message could be mistaken for one caused by scrollToTop().
        page.report(300);
        QTRY_COMPARE(page.scrolled.size(), 1);
        page.scrolled.clear();
        page.adapter.calls.clear();
        page.bar->scrollToTop();
        if (toTop) {
            QCOMPARE(page.adapter.calls.filter(QStringLiteral("scrollTo")), QStringList{"scrollTo(0)"});
            // Compared without waiting: the return to the top is announced at once with rate 0,
            // not after the delay.
            QCOMPARE(page.scrolled, (QList<QVariantList>{{"key", 2, 0.0}}));
        } else {
            QVERIFY(page.adapter.calls.filter(QStringLiteral("scrollTo")).isEmpty());
            QVERIFY(page.scrolled.isEmpty());
        }

        // The offset goes to 0 without a signal. With the page already at its top, scrollToTop()
        // must neither move nor announce anything, whichever row is running.
        page.adapter.offset = 0;
        page.scrolled.clear();
        page.adapter.calls.clear();
        page.bar->scrollToTop();
        QVERIFY(page.adapter.calls.filter(QStringLiteral("scrollTo")).isEmpty());
        QVERIFY(page.scrolled.isEmpty());
    }

    void pageWithoutContentsIsNotAnnounced()
    {
        Page page;
        // The rate divides by the content height, so a height of 0 gives nothing that could be
        // announced.
        page.adapter.content = 0;
        QSignalSpy scrolled(page.bar.get(), &PagesScrollBar::signal_slidePageScrolled);
        page.report(300);
        // Several debounce periods pass without a message.
        QVERIFY(!scrolled.wait(page.bar->messageDelay() * 5));
    }

    void unattachedBarIgnoresThePage()
    {
        Page page;
        // Once detached, the bar must be inert both ways: the page's report does not reach the
        // canvas or lastOffset(), and scroll() sends nothing to the page.
        page.bar->detachBar();
        QSignalSpy offsets(page.frame, &ScrollBarFrame::signal_updateScribbleScrollOffset);
        page.report(300);
        page.bar->scroll(1);
        QCOMPARE(offsets.size(), 0);
        QCOMPARE(page.bar->lastOffset(), 0);
        QVERIFY(page.adapter.calls.filter(QStringLiteral("scrollTo")).isEmpty());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestPageBars pages;
    TestScrollBars scrolls;
    // The operator | evaluates both sides, where || would skip one suite after a failure in the
    // other. The exit code is 0 only if both return 0; the order of the two runs is unspecified.
    return QTest::qExec(&pages, argc, argv) | QTest::qExec(&scrolls, argc, argv);
}

#include "tst_pagebars.moc"
