// The slide-show adapter against the stand-in presentation program: what it
// asks of the program, what the show in the slide area does, and how its
// failures reach the class board.
#include "documents/bars/qypagecontrolbar.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/ppt/pptadapter.h"
#include "platform/powerpoint/powerpointprogram.h"
#include "pptxdeck.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using platform::powerpoint::PowerPointProgram;
using platform::powerpoint::ProgramSettings;
using pptxdeck::writeDeck;

namespace {

// Reduces the program's call log to the calls that advance the show: View.Next and the window
// messages sent to the show. View.First, property reads and the calls made on opening are dropped,
// so tests can compare short exact lists.
QStringList viewCalls()
{
    QStringList calls;
    for (const QString &call : PowerPointProgram::callLog()) {
        if (call.startsWith(QLatin1String("View.Next")) || call.startsWith(QLatin1String("SlideShowWindow.WM_"))) {
            calls << call;
        }
    }
    return calls;
}

} // namespace

// Each test starts with a freshly installed program and a visible 800 x 450 slide area, both made
// in init(). Tests that need other program settings install again before they create an adapter.
// The temporary directory is shared by all tests, so a deck name used twice refers to the same
// path.
class TestPPTAdapter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_area;

    // Opens a deck and returns its adapter, or null if opening fails, which callers check first.
    // Each number in clicks is one slide with that many clicks: {1, 1} is two slides with one
    // click each. The log is cleared at the end, so a test sees only the calls it causes itself.
    std::unique_ptr<PPTAdapter> openedAdapter(const QList<int> &clicks)
    {
        auto adapter = std::make_unique<PPTAdapter>(QStringLiteral("deck"), m_area.get());
        if (!adapter->openPresentation(writeDeck(m_dir, QStringLiteral("deck.pptx"), clicks))) {
            return nullptr;
        }
        PowerPointProgram::clearCallLog();
        return adapter;
    }

private slots:
    void init()
    {
        PowerPointProgram::install();
        m_area = std::make_unique<QWidget>();
        m_area->resize(800, 450);
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    }

    void cleanup()
    {
        // The area, which may still hold the show window as its child, goes while the program is
        // still installed.
        m_area.reset();
        PowerPointProgram::uninstall();
    }

    void opensTheDeckAsAShowInsideTheSlideArea()
    {
        PPTAdapter adapter(QStringLiteral("deck"), m_area.get());
        // Before the first open there is no current slide, reported as -1, and the slide count is
        // 0.
        QCOMPARE(adapter.currentSlideIndex(), -1);
        QCOMPARE(adapter.slidesCount(), 0);
        QVERIFY(!adapter.isOpened());

        const QString first = writeDeck(m_dir, QStringLiteral("first.pptx"), {1, 0, 2});
        QSignalSpy opened(&adapter, &SlideAdapter::signal_slideOpened);
        QSignalSpy failures(&adapter, &SlideAdapter::signal_exception);
        QVERIFY(adapter.openPresentation(first));
        // The full log is compared, so an extra, missing or reordered call fails the test. Alerts
        // are turned off before the file is opened, and the slides are counted before the show
        // runs.
        QCOMPARE(
            PowerPointProgram::callLog(),
            QStringList({QStringLiteral("Application.launch"), QStringLiteral("Application.SetVisible(bool) [true]"),
                         QStringLiteral("Application.DisplayAlerts = false"), QStringLiteral("Application.Version"),
                         QStringLiteral("Application.Presentations"),
                         QStringLiteral("Presentations.Open(const QString&, int, int, int) [") + first +
                             QStringLiteral(", 1, 0, 1]"),
                         QStringLiteral("Presentation.Slides"), QStringLiteral("Slides.Count"),
                         QStringLiteral("Presentation.SlideShowSettings"), QStringLiteral("SlideShowSettings.Run()"),
                         QStringLiteral("SlideShowWindow.View"), QStringLiteral("View.First()"),
                         QStringLiteral("Application.SetWindowState [2]")}));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toBool(), true);
        QCOMPARE(failures.count(), 0);
        QVERIFY(adapter.isOpened());
        QCOMPARE(adapter.slidesCount(), 3);
        QCOMPARE(adapter.currentSlideIndex(), 1);
        QCOMPARE(adapter.version(), QStringLiteral("16.0"));

        // The show window is now a native child of the slide area, filling it.
        QWidget *show = PowerPointProgram::showWindow();
        QVERIFY(show);
        QCOMPARE(show->parentWidget(), m_area.get());
        // internalWinId() only reports an existing native window, whereas winId() would create one
        // and make the check pass by itself.
        QVERIFY(show->internalWinId());
        QCOMPARE(show->geometry(), QRect(0, 0, 800, 450));
        QTRY_VERIFY(show->isVisible());
        // The deck was written as {1, 0, 2}: three slides, the first with one click that has not
        // been made yet.
        QCOMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 1/3, click 0/1"));

        // A second deck closes the first; the program is not started again.
        PowerPointProgram::clearCallLog();
        const QString second = writeDeck(m_dir, QStringLiteral("second.pptx"), {0, 0});
        QVERIFY(adapter.openPresentation(second));
        const QStringList calls = PowerPointProgram::callLog();
        // value() gives an empty string for an index past the end, so a log that is too short
        // fails the comparison instead of stopping the run.
        QCOMPARE(calls.value(0), QStringLiteral("Presentation.Close()"));
        QCOMPARE(calls.value(1), QStringLiteral("Presentations.Open(const QString&, int, int, int) [") + second +
                                     QStringLiteral(", 1, 0, 1]"));
        QCOMPARE(PowerPointProgram::launchCount(), 1);
        QCOMPARE(adapter.slidesCount(), 2);
        // The spy was not cleared, so this counts both openings.
        QCOMPARE(opened.count(), 2);
        QCOMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 1/2, click 0/0"));
    }

    void failuresReachTheBoardWithTheirCodes_data()
    {
        // "fault" selects how the test breaks the set-up; the other four columns are the arguments
        // of signal_exception in their order.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("help");
        QTest::newRow("unreadable file") << "broken" << 1 << "presentations.Open"
                                         << "presentation is null"
                                         << "check if ppt file exists or type is invalid. ";
        QTest::newRow("not installed") << "notInstalled" << 2 << "initialize"
                                       << "presentations is null"
                                       << "check if your computer installed microsoft office PowerPoint.";
        QTest::newRow("show window of another class")
            << "otherClass" << 3 << "FindWindow"
            << "not found"
            << "check if microsoft office powerpoint window class name is 'screenClass' ";
        QTest::newRow("no slide area") << "noContainer" << 4 << "initialize"
                                       << "containerFrame is null"
                                       << "check if put valid containerFrame parameter in the constuctor";
    }

    void failuresReachTheBoardWithTheirCodes()
    {
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(QString, source);
        QFETCH(QString, desc);
        QFETCH(QString, help);
        ProgramSettings settings;
        // Installing again with these settings replaces the program from init(). It has to happen
        // before the adapter exists.
        settings.installed = fault != QLatin1String("notInstalled");
        if (fault == QLatin1String("otherClass")) {
            settings.showWindowClass = QStringLiteral("PowerPointShow");
        }
        PowerPointProgram::install(settings);
        // The missing slide area is the only fault made through the adapter's constructor; the
        // others lie in the program's settings or in the file.
        PPTAdapter adapter(QStringLiteral("deck"), fault == QLatin1String("noContainer") ? nullptr : m_area.get());
        QSignalSpy opened(&adapter, &SlideAdapter::signal_slideOpened);
        QSignalSpy failures(&adapter, &SlideAdapter::signal_exception);
        QString path = writeDeck(m_dir, QStringLiteral("deck.pptx"), {1});
        if (fault == QLatin1String("broken")) {
            // The file exists and has the right suffix but is no presentation package, so it is
            // the program's open that fails, not a missing path.
            path = m_dir.filePath(QStringLiteral("broken.pptx"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a presentation package");
        }
        // The result is kept instead of checked here, because only the codes other than 3 promise
        // that it is false.
        const bool result = adapter.openPresentation(path);
        QVERIFY(!failures.isEmpty());
        // Only the last failure is compared, so earlier ones raised by the same open do not
        // matter.
        const QList<QVariant> last = failures.constLast();
        QCOMPARE(last.at(0).toInt(), code);
        QCOMPARE(last.at(1).toString(), source);
        QCOMPARE(last.at(2).toString(), desc);
        QCOMPARE(last.at(3).toString(), help);
        QCOMPARE(opened.count(), 0);
        // With code 3 only the message and the absence of signal_slideOpened are checked; the
        // return value and the open state are left out.
        if (code != 3) {
            // A failed open leaves nothing open.
            QVERIFY(!result);
            QVERIFY(!adapter.isOpened());
            QCOMPARE(adapter.slidesCount(), 0);
            // Navigation after the failed open has to return false, though there is no
            // presentation or show to act on.
            QVERIFY(!adapter.gotoNext());
            // The next open fails the same way, without calling into nothing.
            failures.clear();
            QVERIFY(!adapter.openPresentation(path));
            QCOMPARE(failures.constLast().at(0).toInt(), code);
        }
    }

    void theProgramsCloseErrorIsDropped()
    {
        ProgramSettings settings;
        // Makes the program raise an error when a presentation is closed. Opening b.pptx closes
        // a.pptx first, and that is where the error arises.
        settings.closeRaisesMissing = true;
        PowerPointProgram::install(settings);
        PPTAdapter adapter(QStringLiteral("deck"), m_area.get());
        QSignalSpy failures(&adapter, &SlideAdapter::signal_exception);
        QVERIFY(adapter.openPresentation(writeDeck(m_dir, QStringLiteral("a.pptx"), {1})));
        QVERIFY(adapter.openPresentation(writeDeck(m_dir, QStringLiteral("b.pptx"), {1})));
        // Proves that the close took place; without it, a count of 0 would also hold if nothing
        // had been closed.
        QVERIFY(PowerPointProgram::callLog().contains(QStringLiteral("Presentation.Close()")));
        QCOMPARE(failures.count(), 0);
        // Any other error of the program passes through with its own texts.
        adapter.throwException(7, QStringLiteral("Microsoft PowerPoint"), QStringLiteral("Presentation.Close failed"),
                               QString());
        // This error's text names Presentation.Close too and is still passed on, so that mention
        // alone must not be enough to drop an error.
        QCOMPARE(failures.count(), 1);
    }

    void nextClicksThePaneFirstAndStopsAtTheEnd()
    {
        // Two slides with one click each allow three steps: the click on slide 1, the move to
        // slide 2 and its click. The fourth has nowhere to go.
        auto adapter = openedAdapter({1, 1});
        QVERIFY(adapter);
        QSignalSpy willEnd(adapter.get(), &SlideAdapter::signal_slideWillEnd);

        QVERIFY(adapter->gotoNext());
        QCOMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 1/2, click 1/1"));
        // While the slide still has a click left, the step is a mouse press on the show and
        // View.Next() is not called.
        QCOMPARE(viewCalls(), QStringList({QStringLiteral("SlideShowWindow.WM_LBUTTONDOWN")}));

        QVERIFY(adapter->gotoNext());
        // The click of slide 1 is used up, so this step ends in View.Next(), which brings slide 2
        // with its own click still to come.
        QCOMPARE(viewCalls().constLast(), QStringLiteral("View.Next()"));
        QCOMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 2/2, click 0/1"));
        QCOMPARE(adapter->currentSlideIndex(), 2);

        QVERIFY(adapter->gotoNext());
        QCOMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 2/2, click 1/1"));
        QCOMPARE(willEnd.count(), 0);
        // The last click of the last slide: the show is not advanced.
        const int callsBefore = viewCalls().size();
        // At the end the step returns false, signals signal_slideWillEnd once and sends the show
        // neither a click nor View.Next().
        QVERIFY(!adapter->gotoNext());
        QCOMPARE(willEnd.count(), 1);
        QCOMPARE(viewCalls().size(), callsBefore);

        // A fit (open, activate, resize) gives the next step to the show as a click again.
        adapter->gotoFirst();
        adapter->fitToContainer(0);
        // After going back to the first slide and fitting, the most recent advancing call must be
        // a mouse press again, although a View.Next() came earlier in the log.
        QVERIFY(adapter->gotoNext());
        QCOMPARE(viewCalls().constLast(), QStringLiteral("SlideShowWindow.WM_LBUTTONDOWN"));
    }

    void withoutPaneTheVersionDecidesWhetherNextFollowsTheClick_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("calls");
        // With 16.0 one step sends the press and View.Next(); with 15.0 it sends the press alone.
        QTest::newRow("16.0") << "16.0"
                              << QStringList(
                                     {QStringLiteral("SlideShowWindow.WM_LBUTTONDOWN"), QStringLiteral("View.Next()")});
        QTest::newRow("15.0") << "15.0" << QStringList({QStringLiteral("SlideShowWindow.WM_LBUTTONDOWN")});
    }

    void withoutPaneTheVersionDecidesWhetherNextFollowsTheClick()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, calls);
        ProgramSettings settings;
        settings.version = version;
        // Takes away the pane window, so the adapter has to go by the program's version.
        settings.paneWindow = false;
        PowerPointProgram::install(settings);
        // A single slide with three clicks leaves room for two advances, so neither row can reach
        // the end of the slide.
        auto adapter = openedAdapter({3});
        QVERIFY(adapter);
        QVERIFY(adapter->gotoNext());
        QCOMPARE(viewCalls(), calls);
        // Each logged call advances one click, so the number of calls is also the click shown:
        // "click 2/3" for 16.0 and "click 1/3" for 15.0.
        QCOMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 1/1, click %1/3").arg(calls.size()));
    }

    void afterCloseViewEveryNavigationFails()
    {
        auto adapter = openedAdapter({2, 2});
        QVERIFY(adapter);
        // Moves the show off its starting state, so the values after closing cannot be leftovers
        // of a show that was never used.
        QVERIFY(adapter->gotoNext());
        adapter->closeView();
        PowerPointProgram::clearCallLog();
        QVERIFY(!adapter->isOpened());
        QVERIFY(!adapter->gotoFirst());
        QVERIFY(!adapter->gotoPrevious());
        QVERIFY(!adapter->gotoNext());
        QVERIFY(!adapter->gotoLast());
        // Slide 2 exists in this two-slide deck, so the refusal comes from the closed view and not
        // from the range.
        QVERIFY(!adapter->gotoSlide(2, 0));
        QCOMPARE(adapter->currentSlideIndex(), -1);
        QCOMPARE(adapter->slidesCount(), 0);
        adapter->activate();
        adapter->deactivate();
        adapter->fitToContainer(0);
        // The log was cleared right after closing. An empty log means that neither the refused
        // navigation nor activate, deactivate and fitToContainer reached the program.
        QCOMPARE(PowerPointProgram::callLog(), QStringList());
        QVERIFY(!PowerPointProgram::showWindow());

        // A later open starts the program again.
        QVERIFY(adapter->openPresentation(writeDeck(m_dir, QStringLiteral("again.pptx"), {0})));
        // One launch from openedAdapter() and one from this open. After closeView() the program is
        // not reused, unlike when a second deck replaces an open one.
        QCOMPARE(PowerPointProgram::launchCount(), 2);
        QCOMPARE(adapter->slidesCount(), 1);
    }

    void theSlideAreaGoingFirstLeavesTheAdapterSafe()
    {
        auto adapter = openedAdapter({1});
        QVERIFY(adapter);
        // Destroys the show window as well, since it is a child of the area. The adapter then has
        // to refuse the step and get through closeView() without either. The later reset in
        // cleanup() does nothing on the empty pointer.
        m_area.reset();
        QVERIFY(!adapter->gotoNext());
        adapter->closeView();
    }

    void theContainerMakesASlideShowWithAPageBarThatFollowsTheShow()
    {
        QWidget barHost;
        // Type 1 has to give a document whose adapter is a PPTAdapter, which the cast below
        // verifies. The key "deck" comes back as the first argument of the page-flip signal.
        DocContainer container(QStringLiteral("deck"), m_area.get(), &barHost, nullptr,
                               writeDeck(m_dir, QStringLiteral("deck.pptx"), {1, 0, 0}), 1);
        QVERIFY(container.docItem());
        QCOMPARE(container.docItem()->docType(), 1);
        auto *adapter = qobject_cast<PPTAdapter *>(container.docItem()->adapter());
        QVERIFY(adapter);
        QVERIFY(container.controlBar());
        // Connected before the document is opened, so the spy also has the messages of the
        // opening.
        QSignalSpy flipped(container.controlBar().get(), &PagesControlBar::signal_slidePageFlipped);
        QVERIFY(container.docItem()->open());
        auto *label = container.controlBar()->findChild<QPushButton *>(QStringLiteral("indexPage"));
        QVERIFY(label);
        // The bar catches up with the show some time after the open, so its label is polled rather
        // than read once.
        QTRY_COMPARE(label->text(), QStringLiteral("1/3"));

        // Slide 1 has one click in {1, 0, 0}. The first step uses it up and stays on the slide, so
        // two steps are needed for the label to read "2/3".
        container.controlBar()->toNextPage(); // the click on slide 1
        container.controlBar()->toNextPage(); // on to slide 2
        QTRY_COMPARE(label->text(), QStringLiteral("2/3"));
        QTRY_VERIFY(!flipped.isEmpty());
        QCOMPARE(flipped.constLast().at(0).toString(), QStringLiteral("deck"));
        // Earlier messages may name page 1, so only the last one is checked for page 2.
        QCOMPARE(flipped.constLast().at(1).toInt(), 2);
        container.controlBar()->toLastPage();
        QTRY_COMPARE(label->text(), QStringLiteral("3/3"));
    }
};

QTEST_MAIN(TestPPTAdapter)
#include "tst_pptadapter.moc"
