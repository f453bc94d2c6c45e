// The tool panels: what a choice emits and reports, the first selection, the
// swatches' outlines and hiding on deactivation.
#include "scribbleclient.h"

#include "documents/scribble/scribblebutton.h"
#include "documents/scribble/scribblepopframe.h"
#include "report/reportmanager.h"

#include <QTest>
#include <QUrlQuery>

// Each test builds its own panel and works it through child buttons found by object name, as a
// click by the user would. The client made in init() takes the reports, which toolChangeReports()
// counts.
class TestScribblePopFrame : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScribbleClient> m_client;

    // Waits up to ten seconds until no report is pending, then counts the requests with code 50.
    // The count runs over all requests the client holds, so it is a running total within a test. A
    // timeout only warns, and the count then covers what has arrived.
    int toolChangeReports()
    {
        if (!QTest::qWaitFor([] { return ReportManager::instance()->pendingCount() == 0; }, 10000))
            qWarning("reports still pending");
        int count = 0;
        for (int i = 0; i < m_client->reports().requestCount(); ++i) {
            const QUrlQuery query = m_client->reports().request(i).query;
            // The comparison adds 1 for a match and 0 otherwise.
            count += query.queryItemValue(QStringLiteral("code")) == QLatin1String("50");
        }
        return count;
    }

private slots:
    void init()
    {
        m_client = std::make_unique<ScribbleClient>();
        QVERIFY(m_client->isReady());
    }

    void cleanup() { m_client.reset(); }

    void choosingTheSelectedItemAppliesAgainWithoutReport()
    {
        ScribblePopFrame panel(ScribblePopFrame::EraserKind);
        panel.show();
        QVERIFY(panel.findChild<ScribbleButton *>(QStringLiteral("smartEraserButton_1"))->isChecked());
        QSignalSpy chosen(&panel, &ScribblePopFrame::signal_popBtnClick);
        panel.findChild<ScribbleButton *>(QStringLiteral("smartEraserButton_1"))->click();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(toolChangeReports(), 0);
        QVERIFY(!panel.isVisible());
        // The choice before this hid the panel, so it is shown again for the next one.
        panel.show();
        panel.findChild<ScribbleButton *>(QStringLiteral("smartEraserButton_3"))->click();
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen.last().first().toString(), QStringLiteral("smartEraserButton_3"));
        QCOMPARE(panel.selectedItem(), QStringLiteral("smartEraserButton_3"));
        // The total since init(): the first click added nothing, so only the change from item 1 to
        // item 3 counts.
        QTRY_COMPARE(toolChangeReports(), 1);
        panel.show();
        QVERIFY(panel.findChild<ScribbleButton *>(QStringLiteral("smartEraserButton_3"))->isChecked());
        QVERIFY(!panel.findChild<ScribbleButton *>(QStringLiteral("smartEraserButton_1"))->isChecked());
    }

    void swatchesOutlineWhiteInGrey()
    {
        ScribblePopFrame panel(ScribblePopFrame::ColorKind);
        auto outline = [&panel](const char *name) {
            auto *item = panel.findChild<ScribbleButton *>(QLatin1String(name));
            const QImage image = item->grab().toImage();
            // The outline's left edge, on the swatch's middle row.
            const int d = 18;
            // The swatch is 18 pixels wide and centred: in a button 30 pixels wide, its left edge
            // is at x = (30 - 18) / 2 = 6.
            return QColor(image.pixel((item->width() - d) / 2, item->height() / 2));
        };
        const QColor aroundWhite = outline("popWhiteButton");
        const QColor aroundRed = outline("popRedButton");
        QVERIFY2(aroundWhite.red() < 200, qPrintable(aroundWhite.name()));
        // Green is checked as well as red, because a pure red pixel would pass a test on red
        // alone.
        QVERIFY2(aroundRed.red() > 200 && aroundRed.green() > 200, qPrintable(aroundRed.name()));
    }

    void deactivationHidesThePanel()
    {
        ScribblePopFrame panel(ScribblePopFrame::LineKind);
        panel.show();
        QEvent deactivate(QEvent::WindowDeactivate);
        // sendEvent() delivers the event before it returns, so the panel's state can be checked
        // without running the event loop.
        QCoreApplication::sendEvent(&panel, &deactivate);
        QVERIFY(!panel.isVisible());
    }
};

QTEST_MAIN(TestScribblePopFrame)
#include "tst_scribblepopframe.moc"
