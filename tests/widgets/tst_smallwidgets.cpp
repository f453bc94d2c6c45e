/*
 * Tests four widget classes: AnimationButton's reading and playing of .pnga files,
 * FlickerManager's shared blinking, CustomEdit's length limit, hint and line spacing, and the
 * popup position of CustomQComboBox. The helpers make the input: pngOf encodes a small frame, pnga
 * puts frames behind a header, and writeFile stores bytes and returns their path. Slots with a
 * _data partner run once per row of its table. Widgets and temporary directories belong to one
 * test, but the global thread pool, the clipboard and the named FlickerManager instances are
 * shared by the whole process.
 */
#include "widgets/animationbutton.h"
#include "widgets/customedit.h"
#include "widgets/customqcombobox.h"
#include "widgets/flickermanager.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlockFormat>
#include <QThreadPool>

#include <atomic>
#include <limits>
#include <memory>

namespace {

// The 4 x 3 size is what pngaReadsWhatIsThere() expects of each decoded frame, so both must change
// together.
QByteArray pngOf(const QColor &color)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A ".pnga" stream: header, then the given frames as data-stream byte arrays.
QByteArray pnga(qint32 interval, qint32 claimedCount, const QList<QByteArray> &frames)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    // The claimed count is written as given and not checked against frames.size(), which lets a
    // test build a header that lies.
    stream << qint32(0x00008604) << interval << claimedCount;
    for (const QByteArray &frame : frames) {
        // QDataStream writes a 32-bit length before the bytes of a QByteArray, so a frame that is
        // not an image can still be stepped over.
        stream << frame;
    }
    return bytes;
}

// The file is closed when the local QFile goes out of scope, so the content is on disk before the
// caller uses the returned path. It vanishes with the caller's QTemporaryDir.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

} // namespace

class TestSmallWidgets : public QObject
{
    Q_OBJECT

private slots:
    // "claimed" goes into the header, "present" is the number of frames written, and "expected" is
    // how many the reader should hand back.
    void pngaReadsWhatIsThere_data()
    {
        QTest::addColumn<qint32>("claimed");
        QTest::addColumn<int>("present");
        QTest::addColumn<bool>("truncateLast");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 3 << 3 << false << 3;
        // Catches a reader that reserves memory or loops by the header's count: it must stop after
        // the 3 real frames and within the time limit below.
        QTest::newRow("claims 2^31-1 over 3") << std::numeric_limits<qint32>::max() << 3 << false << 3;
        QTest::newRow("last frame cut short") << 3 << 3 << true << 2;
        // A negative count yields no frames although 3 follow the header, and the read still
        // counts as successful.
        QTest::newRow("negative count") << -5 << 3 << false << 0;
    }

    void pngaReadsWhatIsThere()
    {
        QFETCH(qint32, claimed);
        QFETCH(int, present);
        QFETCH(bool, truncateLast);
        QFETCH(int, expected);
        QList<QByteArray> frames;
        for (int i = 0; i < present; ++i) {
            // Gives red values 0, 60 and 120. A sixth frame would ask for 300, beyond the 255
            // limit of QColor.
            frames.append(pngOf(QColor(i * 60, 0, 0)));
        }
        QByteArray bytes = pnga(40, claimed, frames);
        if (truncateLast) {
            // Ten bytes are fewer than the last frame holds, so its length prefix promises more
            // than is left and the 2 frames before it stay whole.
            bytes.chop(10);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        int interval = 0;
        QList<QPixmap> read;
        QElapsedTimer timer;
        timer.start();
        // The result is true in all rows, so a shortfall shows up in the size of the list and not
        // in the return value.
        QVERIFY(AnimationButton::readPnga(&buffer, &interval, &read));
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(interval, 40);
        QCOMPARE(read.size(), expected);
        for (const QPixmap &frame : read) {
            QCOMPARE(frame.size(), QSize(4, 3));
        }
    }

    // The paths are Qt resources, so the images must be built into the test program. The intervals
    // and frame counts mirror those files and change with them.
    void shippedAnimationsPlay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("frames");
        QTest::newRow("hands up") << ":/gif/images/handsup_animation.pnga" << 1000 << 1;
        QTest::newRow("reward") << ":/gif/images/class_reward.pnga" << 40 << 50;
        for (int n = 1; n <= 5; ++n) {
            const QString name = QStringLiteral(":/gif/images/class_reward_add%1.pnga").arg(n);
            // newRow() copies the tag, so the temporary behind qPrintable() may die at the end of
            // the statement.
            QTest::newRow(qPrintable(name)) << name << 33 << 20;
        }
    }

    void shippedAnimationsPlay()
    {
        QFETCH(QString, file);
        QFETCH(int, interval);
        QFETCH(int, frames);
        AnimationButton button;
        button.playPngaFile(file);
        QVERIFY(button.isPlaying());
        QCOMPARE(button.frameInterval(), interval);
        QCOMPARE(button.frames().size(), frames);
        for (const QPixmap &frame : button.frames()) {
            // The count alone would not reveal a broken image, because a frame that fails to
            // decode stays in the list as a null pixmap.
            QVERIFY(!frame.isNull());
        }
    }

    // Converting a large frame on the calling thread hands its rows to Qt's
    // global thread pool and waits for them on a semaphore in the caller's
    // stack frame, which Qt 5.15 still writes to after the wait returned: the
    // GUI thread aborted with "stack smashing detected" under load while the
    // 500 x 500 reward frames loaded. With every pool thread held, the reader
    // still finishes: it hands nothing to the pool.
    void framesLoadWithEveryPoolThreadHeld()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // The jobs share ownership of the semaphores and the counter, so these outlive this
        // function if a failed check returns while jobs are still waiting.
        auto held = std::make_shared<QSemaphore>();
        auto gate = std::make_shared<QSemaphore>();
        auto gaveUp = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < threads; ++i) {
            pool->start([held, gate, gaveUp] {
                held->release();
                // The time limit keeps a reader that does need the pool from hanging the test:
                // after 20 s the thread comes free, and gaveUp records it.
                if (!gate->tryAcquire(1, 20000)) {
                    ++*gaveUp;
                }
            });
        }
        // Waits for one release per pool thread. Reading earlier could find a free thread and
        // prove nothing.
        QVERIFY(held->tryAcquire(threads, 20000));
        int interval = 0;
        QList<QPixmap> frames;
        // The result is kept and checked later, because a failing QVERIFY returns at once and
        // would leave the jobs blocked on the gate.
        const bool read = AnimationButton::readPnga(QStringLiteral(":/gif/images/class_reward.pnga"), &interval, &frames);
        gate->release(threads);
        pool->waitForDone();
        QVERIFY(read);
        QCOMPARE(frames.size(), 50);
        QCOMPARE(frames.first().size(), QSize(500, 500));
        // Zero means no job timed out, so the threads were all still held when the reader
        // finished.
        QCOMPARE(gaveUp->load(), 0);
    }

    void buttonLoopsOverItsFrames()
    {
        QTemporaryDir dir;
        const QString first = writeFile(dir, QStringLiteral("a.pnga"), pnga(1000, 1, {pngOf(Qt::red)}));
        // The middle entry is deliberately not an image, to show what becomes of a frame that
        // cannot be decoded.
        const QString second = writeFile(dir, QStringLiteral("b.pnga"),
                                         pnga(10, 3, {pngOf(Qt::red), QByteArray("not a png"), pngOf(Qt::blue)}));
        AnimationButton button;
        button.stop(); // before any play: only hides the label
        QVERIFY(!button.isPlaying());

        button.playPngaFile(first);
        QCOMPARE(button.frames().size(), 1);
        QCOMPARE(button.frameInterval(), 1000);
        // No event loop has run in this test since the play call, so the call itself has already
        // moved the index past frame 0.
        QCOMPARE(button.currentFrameIndex(), 1);

        // Starting a second file without stop() replaces both the frames and the interval of the
        // first.
        button.playPngaFile(second);
        QCOMPARE(button.frames().size(), 3);
        // The bad frame keeps its place as a null pixmap, so the blue one stays at index 2.
        QVERIFY(button.frames().at(1).isNull());
        QCOMPARE(button.frameInterval(), 10);
        // It wraps around: index 3 becomes 0 and counts on.
        QTRY_COMPARE_WITH_TIMEOUT(button.currentFrameIndex(), 1, 5000);
        // The order 1, 3, 1 is the proof: an index that counts up can come back to 1 only by
        // wrapping.
        QTRY_COMPARE_WITH_TIMEOUT(button.currentFrameIndex(), 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(button.currentFrameIndex(), 1, 5000);

        button.stop();
        QVERIFY(!button.isPlaying());

        // An unreadable file changes nothing.
        button.playPngaFile(dir.filePath(QStringLiteral("missing.pnga")));
        QCOMPARE(button.frames().size(), 3);
        QVERIFY(!button.isPlaying());
    }

    void flickerInstancesBlinkInStep()
    {
        // An unknown name gives a usable object instead of null, but adding a widget to it starts
        // no blinking.
        FlickerManager *fallback = FlickerManager::findInstance(QStringLiteral("unregistered"));
        QWidget lone;
        fallback->addWidget(&lone);
        QVERIFY(!fallback->isBlinking());
        fallback->clear();

        FlickerManager *flicker = FlickerManager::instance(QStringLiteral("flickTest"), -1);
        // An interval of -1 is replaced by 1000.
        QCOMPARE(flicker->interval(), 1000);
        // The interval counts only when the name is first used: asking again with 300 returns the
        // same object, still at 1000.
        QCOMPARE(FlickerManager::instance(QStringLiteral("flickTest"), 300), flicker);
        QCOMPARE(FlickerManager::findInstance(QStringLiteral("flickTest")), flicker);
        QCOMPARE(flicker->interval(), 1000);

        FlickerManager *fast = FlickerManager::instance(QStringLiteral("flickFast"), 10);
        QWidget parent;
        auto *a = new QWidget(&parent);
        auto *b = new QWidget(&parent);
        // An explicitly hidden child stays hidden when its parent is shown, so a starts visible
        // and b hidden.
        b->hide();
        parent.show();
        fast->addWidget(a);
        // The duplicate must be dropped. Listed twice, a would be inverted twice per tick and
        // never be seen hidden.
        fast->addWidget(a);
        fast->addWidget(b);
        QVERIFY(fast->isBlinking());
        // Each tick inverts both: they stay opposite.
        QTRY_VERIFY_WITH_TIMEOUT(!a->isVisible() && b->isVisible(), 5000);
        delete b; // a destroyed widget is skipped
        QTRY_VERIFY_WITH_TIMEOUT(a->isVisible(), 5000);
        // Ends with a hidden, which the check after clear() needs. No events are processed in
        // between, so no tick can flip it back.
        QTRY_VERIFY_WITH_TIMEOUT(!a->isVisible(), 5000);
        fast->clear();
        QVERIFY(!fast->isBlinking());
        QVERIFY(!a->isVisible()); // taken out while hidden: stays hidden

        // Registered once however often added: one removal stops the timer.
        fast->addWidget(a);
        fast->addWidget(a);
        QVERIFY(fast->isBlinking());
        fast->removeWidget(a);
        QVERIFY(!fast->isBlinking());
    }

    void pasteIsCutToTheLimitBeforeTheCursor()
    {
        CustomEdit edit;
        // 1990 characters plus 30 pasted make 2020, so 20 must go to meet the default limit of
        // 2000. They are taken from before the cursor, which leaves the first ten pasted
        // characters.
        edit.setPlainText(QString(1990, QLatin1Char('a')));
        // setPlainText() leaves the cursor at the start, where the paste would otherwise land.
        edit.moveCursorToEnd();
        QApplication::clipboard()->setText(QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRST"));
        edit.paste();
        QCOMPARE(edit.toPlainText().length(), 2000);
        QVERIFY(edit.toPlainText().endsWith(QStringLiteral("a0123456789")));
        QCOMPARE(edit.textCursor().position(), 2000);

        // In the middle: the excess is taken just before the cursor, the tail stays.
        CustomEdit small;
        small.setMaxLength(10);
        small.setPlainText(QStringLiteral("abcdefgh"));
        QTextCursor cursor = small.textCursor();
        cursor.setPosition(4);
        // textCursor() returns a copy, so the moved cursor has to be set back to take effect.
        small.setTextCursor(cursor);
        small.insertPlainText(QStringLiteral("XYZW"));
        // 8 + 4 = 12 is 2 over the limit of 10. The cursor stands at 8 after the insertion, so Z
        // and W go and it ends at 6.
        QCOMPARE(small.toPlainText(), QStringLiteral("abcdXYefgh"));
        QCOMPARE(small.textCursor().position(), 6);
    }

    void hintFollowsFocusAndStyle()
    {
        QTemporaryDir dir;
        const QString hintStyle = writeFile(dir, QStringLiteral("hint.qss"), "QTextEdit{color:gray;}");
        const QString normalStyle = writeFile(dir, QStringLiteral("normal.qss"), "QTextEdit{color:black;}");
        QWidget window;
        auto *other = new QLineEdit(&window);
        auto *edit = new CustomEdit(&window);
        // Takes file paths, while styleSheet() later returns the content of the file in force.
        edit->setStyleSheets(hintStyle, normalStyle);
        edit->setHintText(QStringLiteral("Say something"));
        // The hint is ordinary document text, so toPlainText() returns it too.
        QCOMPARE(edit->toPlainText(), QStringLiteral("Say something"));
        QCOMPARE(edit->styleSheet(), QStringLiteral("QTextEdit{color:gray;}"));
        window.show();
        // Focus changes reach the widgets only in an active window, and the rest of this test
        // depends on them.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // A text edit receives mouse input on its viewport, so the click goes there.
        QTest::mouseClick(edit->viewport(), Qt::LeftButton);
        QVERIFY(!edit->isHintShown());
        QVERIFY(edit->toPlainText().isEmpty());
        QCOMPARE(edit->styleSheet(), QStringLiteral("QTextEdit{color:black;}"));

        other->setFocus();
        QTRY_VERIFY(edit->isHintShown());
        QCOMPARE(edit->toPlainText(), QStringLiteral("Say something"));

        // Typed text equal to the hint is taken for the hint on focus.
        edit->setFocus();
        QTRY_VERIFY(!edit->isHintShown());
        edit->setPlainText(QStringLiteral("Say something"));
        other->setFocus();
        QTRY_VERIFY(edit->isHintShown());
        edit->setFocus();
        QTRY_VERIFY(!edit->isHintShown());
        QVERIFY(edit->toPlainText().isEmpty());

        // A real text stays when the hint style comes back.
        edit->setPlainText(QStringLiteral("hello"));
        other->setFocus();
        // isHintShown() follows the hint style, not the text: it is true here while the box holds
        // "hello". Do not take it to mean that the box is empty.
        QTRY_VERIFY(edit->isHintShown());
        QCOMPARE(edit->toPlainText(), QStringLiteral("hello"));
        QCOMPARE(edit->styleSheet(), QStringLiteral("QTextEdit{color:gray;}"));
    }

    void readOnlyModeIgnoresKeys()
    {
        CustomEdit edit;
        edit.setReadOnlyMode(true);
        QCOMPARE(edit.cursorWidth(), 0);
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        QVERIFY(edit.toPlainText().isEmpty());
        edit.setReadOnlyMode(false);
        QCOMPARE(edit.cursorWidth(), 1);
        // The same keys again: the result "abc" and not "abcabc" shows that the earlier ones were
        // dropped, not held back.
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("abc"));
    }

    void lineSpacingIsAppliedOnce()
    {
        CustomEdit edit;
        edit.setLineSpacing(12);
        QCOMPARE(edit.textCursor().blockFormat().lineHeight(), 12.0);
        edit.setLineSpacing(30);
        // The first call wins: 30 is ignored and the block keeps 12.
        QCOMPARE(edit.textCursor().blockFormat().lineHeight(), 12.0);
    }

    void comboListOpensAboveTheBox()
    {
        QWidget window;
        window.resize(400, 400);
        auto *combo = new CustomQComboBox(&window);
        combo->addItems({QStringLiteral("50%"), QStringLiteral("100%"), QStringLiteral("200%")});
        // At y = 300 in a 400 high window the box has room above it for the three entries.
        combo->move(100, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->showPopup();
        // Looked up after showPopup(), because QComboBox creates its popup frame when first
        // needed.
        auto *popup = combo->findChild<QFrame *>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        const int boxTop = combo->mapToGlobal(QPoint(0, 0)).y();
        // The popup is a window of its own, so its geometry is in screen coordinates like boxTop.
        // It may overlap the box but must end above the box's lower edge.
        QVERIFY2(popup->geometry().bottom() < boxTop + combo->height(),
                 qPrintable(QStringLiteral("popup %1..%2, box top %3")
                                .arg(popup->geometry().top())
                                .arg(popup->geometry().bottom())
                                .arg(boxTop)));
        combo->hidePopup();
    }
};

// Supplies the QApplication that widgets need. The .moc include must follow, as the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
