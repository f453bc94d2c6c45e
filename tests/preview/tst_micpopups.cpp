// The microphone tip, the teacher's mute bubble and the level meter as the
// user sees them.
#include "model/notificationcenter.h"
#include "preview/micindicationview.h"
#include "widgets/micpopups.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Drives three microphone widgets the way a user meets them and checks what can be seen: pixels,
// texts, positions, visibility and emitted signals. English texts are loaded once before the
// tests, because later comparisons use the English wording. Each test builds its own widgets, and
// the table-driven ones run once per data row. Widgets that delete themselves on close are held in
// a QPointer, so their deletion can be awaited, while the mute bubble lives on the stack with that
// behaviour switched off. Tests that depend on screen position or painting first wait until the
// window is exposed.
class TestMicPopups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void levelMeter_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("lit");
        QTest::newRow("0") << 0 << 0;
        // Half of 11 bars is 5.5 and the row expects 5, so a bar that is only half reached stays
        // grey.
        QTest::newRow("50") << 50 << 5;
        QTest::newRow("100") << 100 << 11;
    }

    // 41 pixels give 11 bars, one every 4 pixels; the lit ones are blue.
    void levelMeter()
    {
        QFETCH(int, level);
        QFETCH(int, lit);
        VolumeIndication meter;
        meter.resize(41, 20);
        meter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&meter));
        QCOMPARE(meter.barCount(), 11);
        meter.setLevel(level);
        const QImage image = meter.grab().toImage();
        int blue = 0;
        int grey = 0;
        for (int bar = 0; bar < 11; ++bar) {
            // Samples x = 0, 4, ... 40 at half the height; 40 is the last column of the 41 pixel
            // image, so a narrower meter would put the last sample outside it.
            const QColor colour = image.pixelColor(bar * 4, 10);
            // A comparison adds 1 when true, so the two sums count bars by exact colour.
            blue += colour == QColor(95, 162, 238);
            grey += colour == QColor(210, 214, 217);
        }
        QCOMPARE(blue, lit);
        // Counting grey as well catches a bar painted in some third colour, which the blue count
        // alone would miss.
        QCOMPARE(grey, 11 - lit);
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "";
        QTest::newRow("2") << 2 << "Closed";
        QTest::newRow("3") << 3 << "Not found";
        QTest::newRow("4") << 4 << "Open failed";
        QTest::newRow("5") << 5 << "Unauthorized";
        QTest::newRow("6") << 6 << "";
    }

    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        auto *tip = new MicStatusPopupView;
        tip->setup();
        tip->setStatus(status);
        QCOMPARE(tip->text(), text);
        if (text.isEmpty()) {
            // With no text the tip is expected to shrink to 8 pixels rather than keep the width of
            // an earlier text.
            QCOMPARE(tip->width(), 8);
        }
        delete tip;
    }

    // A tip that would start left of the screen aligns to the anchor's left.
    void tipPlacement()
    {
        QWidget window;
        window.setGeometry(0, 0, 400, 300);
        auto *anchor = new QWidget(&window);
        // The anchor sits at the window's left edge and is only 10 pixels wide, so a wider tip
        // centred on it would begin at a negative offset.
        anchor->setGeometry(0, 100, 10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<MicStatusPopupView> tip = new MicStatusPopupView(&window);
        tip->setup();
        tip->setStatus(3);
        QSignalSpy hidden(tip.data(), &MicStatusPopupView::signal_hide);
        tip->showAt(anchor);
        const QPoint anchorAt = anchor->mapToGlobal(QPoint(0, 0));
        // 12 pixels below the anchor's top is 2 below its bottom edge, as the anchor is 10 high.
        QCOMPARE(tip->pos(), QPoint(anchorAt.x(), anchorAt.y() + 12));
        tip->close(); // delete on close
        QCOMPARE(hidden.count(), 1);
        // The signal arrives during close(), but the deletion needs a later event round, hence the
        // retrying check.
        QTRY_VERIFY(tip.isNull());
    }

    // The bubble hides three seconds after it was last shown; cancelling
    // asks to unmute the student.
    void muteBubble()
    {
        QWidget window;
        window.setGeometry(300, 300, 400, 300);
        auto *anchor = new QPushButton(&window);
        anchor->setGeometry(200, 200, 20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MicMutePopupView bubble(&window);
        // The bubble is a stack object; deleting itself on close would free memory it does not
        // own.
        bubble.setAttribute(Qt::WA_DeleteOnClose, false);
        bubble.setupUi();
        bubble.show();
        bubble.showFor(anchor, QStringLiteral("s1"));
        const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
        // The terms add up to 193 pixels left of the anchor's corner and 50 above it.
        QCOMPARE(bubble.pos(), QPoint(p.x() - 226 + 10 + 23, p.y() - 50));
        QTest::qWait(1500); // the teacher mutes a second student a moment later
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        bubble.showFor(anchor, QStringLiteral("s2"));
        QTRY_VERIFY_WITH_TIMEOUT(!bubble.isVisible(), 6000);
        // A timer still running from the first call would hide the bubble about 1500 ms after the
        // second one. The bound is 2800 rather than 3000 to leave room for timer tolerance.
        QVERIFY2(sinceSecond.elapsed() >= 2800, "the second showFor restarts the three seconds");

        QSignalSpy unmute(NotificationCenter::instance(), &NotificationCenter::signal_unmuteActor);
        bubble.show();
        bubble.findChild<QPushButton *>(QStringLiteral("cancelMuteButton"))->click();
        QVERIFY(!bubble.isVisible());
        QCOMPARE(unmute.count(), 1);
        // The bubble was reopened with plain show(), so the id must have survived the hiding, and
        // it is the last one passed to showFor().
        QCOMPARE(unmute.first().first().toString(), QStringLiteral("s2"));
    }
    // The speak prompt: the microphone waves while a level above 0 comes in
    // and stands still again at 0; a hidden panel ignores levels; the close
    // button stops the wave, hides the view and says so.
    void speakPrompt()
    {
        QVERIFY(!QPixmap(QStringLiteral(":/icon/images/icon_mic_slience")).isNull());
        QVERIFY(!QPixmap(QStringLiteral(":/icon/images/icon_close_mic_indication")).isNull());
        QPointer<MicIndicationView> view = new MicIndicationView;
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("speakHint"))->text(), QStringLiteral("Please Speak"));
        view->onMicVolumeChanged(30);
        QVERIFY(!view->wavePanel()->isWaving()); // not shown yet
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->onMicVolumeChanged(30);
        QVERIFY(view->wavePanel()->isWaving());
        view->onMicVolumeChanged(60);
        QVERIFY(view->wavePanel()->isWaving());
        view->onMicVolumeChanged(0);
        QVERIFY(!view->wavePanel()->isWaving());
        // Starts the wave again, so that the close button has something to stop.
        view->onMicVolumeChanged(10);
        QSignalSpy closed(view.data(), &MicIndicationView::signal_close);
        view->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!view->wavePanel()->isWaving());
        QVERIFY(!view->isVisible());
        // The button merely hid the view; it takes close() to delete it.
        view->close();
        QTRY_VERIFY(view.isNull());
    }
};

QTEST_MAIN(TestMicPopups)
#include "tst_micpopups.moc"
