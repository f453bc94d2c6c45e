// The reward animations as a user sees them: the delivered ".pnga" files, the
// reading procedure's edge cases and the reward count over a student's tile.
#include "tools/rewards/previewrewardplayer.h"
#include "widgets/animationbutton.h"

#include "logcapture.h"
#include "scheduledtimers.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimerEvent>

namespace {

// Builds reward files in memory, reads them and the delivered ones through
// AnimationButton::readPnga, then plays rewards on real tiles and checks what appeared. The
// reading tests compare the interval, the frame list and the read position left behind. The
// playing tests put a FrameWatcher on a PreviewRewardPlayer and a spy on its finishing signal
// before calling play(), then let the event loop run until the signal comes. Each test builds its
// own window, player and log capture, so none depends on another having run.
QByteArray pngOf(const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// QDataStream writes big-endian, and each frame goes out as a 32-bit length followed by its bytes.
// The count is written as given, not taken from the list, so callers must keep the two in step.
QByteArray pngaBytes(qint32 magic, qint32 interval, qint32 count, const QList<QByteArray> &frames)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << magic << interval << count;
    for (const QByteArray &frame : frames) {
        stream << frame;
    }
    return bytes;
}

// What the tile shows between two frame ticks: the frame on screen and where.
struct Shown
{
    qint64 pixmapKey;
    QRect geometry;
};

// Notes what the player shows at each of its frame ticks, before the tick
// moves on, so every frame the user saw is on the list.
class FrameWatcher : public QObject
{
public:
    explicit FrameWatcher(PreviewRewardPlayer *player)
        : m_player(player)
    {
        player->installEventFilter(this);
    }
    QList<Shown> shown;
    // Called with the number of frames noted so far, counting from 1, while the current tick is
    // still held back from the player.
    std::function<void(int)> onTick;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A tick that arrives while no pixmap is set adds nothing, so a player that never shows a
        // frame leaves the list empty.
        if (watched == m_player && event->type() == QEvent::Timer &&
            !m_player->pixmap(Qt::ReturnByValue).isNull()) {
            // Copies of one pixmap share a cache key, so equal keys mean the same frame was on
            // screen and differing keys mean the picture changed.
            shown.append({m_player->pixmap(Qt::ReturnByValue).cacheKey(), m_player->geometry()});
            if (onTick) {
                onTick(shown.size());
            }
        }
        // Returning true would swallow the tick, and the animation would never advance.
        return false;
    }

private:
    PreviewRewardPlayer *m_player;
};

// The bounds leave room for antialiased edges, yet the tile colour used below, (30, 40, 60),
// already fails on red.
bool isRewardOrange(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 120 && qGreen(pixel) < 220 && qBlue(pixel) < 90;
}

} // namespace

class TestRewardAnimations : public QObject
{
    Q_OBJECT

private slots:
    void deliveredFilesAreReadToTheirLastByte_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QSize>("size");
        for (int n = 1; n <= 5; ++n) {
            const QString path = QStringLiteral(":/gif/images/class_reward_add%1.pnga").arg(n);
            QTest::newRow(qPrintable(path)) << path << 33 << 20 << QSize(150, 150);
        }
        QTest::newRow("class reward") << ":/gif/images/class_reward.pnga" << 40 << 50 << QSize(500, 500);
        QTest::newRow("hands up") << ":/gif/images/handsup_animation.pnga" << 1000 << 1 << QSize(50, 50);
    }

    void deliveredFilesAreReadToTheirLastByte()
    {
        QFETCH(QString, path);
        QFETCH(int, interval);
        QFETCH(int, frames);
        QFETCH(QSize, size);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Peeking leaves the position at 0, so readPnga still meets the whole header.
        QCOMPARE(file.peek(4), QByteArray::fromHex("00008604"));
        int readInterval = 0;
        QList<QPixmap> read;
        QVERIFY(AnimationButton::readPnga(&file, &readInterval, &read));
        // Stopping early would mean frames were missed or a length was misread, even if the frame
        // count happened to match.
        QVERIFY2(file.atEnd(), qPrintable(QStringLiteral("stopped at %1 of %2").arg(file.pos()).arg(file.size())));
        QCOMPARE(readInterval, interval);
        QCOMPARE(read.size(), frames);
        for (const QPixmap &frame : read) {
            QCOMPARE(frame.size(), size);
        }
        // The pictures are not blank: something in the middle frame is drawn.
        const QImage middle = read.at(frames / 2).toImage();
        // Both loops stop at the first nearly opaque pixel. The index frames / 2 is valid for a
        // single frame too: 1 / 2 gives 0.
        bool drawn = false;
        for (int y = 0; y < middle.height() && !drawn; ++y) {
            for (int x = 0; x < middle.width() && !drawn; ++x) {
                drawn = qAlpha(middle.pixel(x, y)) > 200;
            }
        }
        QVERIFY(drawn);
    }

    void headerAndFramesAreTakenAsWritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QList<bool>>("nullFrames");
        const QByteArray red = pngOf(Qt::red, QSize(6, 4));
        QTest::newRow("no frames") << pngaBytes(0x8604, 25, 0, {}) << 0 << QList<bool>{};
        // The magic number is not a condition for reading: these frames are expected just as with
        // the usual one.
        QTest::newRow("another magic") << pngaBytes(0x12345678, 25, 2, {red, red}) << 2 << QList<bool>{false, false};
        // An empty frame keeps its place as a null pixmap, so the frames after it do not shift.
        // QByteArray("") is empty but not null, hence written with length 0; a null array would be
        // written with length 0xFFFFFFFF.
        QTest::newRow("a zero-length frame")
            << pngaBytes(0x8604, 25, 3, {red, QByteArray(""), red}) << 3 << QList<bool>{false, true, false};
        // A frame that fails to decode does not end the reading, because its length already tells
        // where the next one starts.
        QTest::newRow("bytes that are no picture")
            << pngaBytes(0x8604, 25, 2, {QByteArray("\x89PNG but not"), red}) << 2 << QList<bool>{true, false};
    }

    void headerAndFramesAreTakenAsWritten()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        QFETCH(QList<bool>, nullFrames);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // Both outputs start with values the file does not hold: 16 must become 25, and the 1 x 1
        // pixmap must be replaced rather than appended to, which the row without frames shows by
        // expecting size 0.
        int interval = 16;
        QList<QPixmap> read{QPixmap(1, 1)};
        QVERIFY(AnimationButton::readPnga(&buffer, &interval, &read));
        QCOMPARE(interval, 25);
        QCOMPARE(read.size(), frames);
        for (int i = 0; i < frames; ++i) {
            QCOMPARE(read.at(i).isNull(), nullFrames.at(i));
        }
        QVERIFY(buffer.atEnd());
    }

    void aFileThatCannotBeOpenedChangesNothing()
    {
        LogCapture log;
        int interval = 16;
        QList<QPixmap> frames{QPixmap(2, 2)};
        // Delivered counts run from 1 to 5, so number 6 has no file. The outputs must keep their
        // earlier values, 16 and one pixmap.
        QVERIFY(!AnimationButton::readPnga(QStringLiteral(":/gif/images/class_reward_add6.pnga"), &interval, &frames));
        QCOMPARE(log.countContaining(QStringLiteral("[ERROR]: PNGA file open failed")), 1);
        QCOMPARE(interval, 16);
        QCOMPARE(frames.size(), 1);
    }

    void numberPlaysTwentyCentredFramesAndFinishesOnce()
    {
        QWidget window;
        window.resize(400, 300);
        auto *tile = new QWidget(&window);
        tile->setGeometry(20, 30, 320, 180);
        tile->setStyleSheet(QStringLiteral("background-color: rgb(30, 40, 60);"));
        tile->setAttribute(Qt::WA_StyledBackground, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The player deletes itself after finishing; QPointer turns null then, where a plain
        // pointer would dangle.
        QPointer<PreviewRewardPlayer> player = new PreviewRewardPlayer(tile);
        QVERIFY(!player->isVisible());
        QCOMPARE(player->frameInterval(), 16);
        FrameWatcher watcher(player);
        QImage grabbed;
        // The grab happens inside the tenth tick, before the player moves on, so it catches the
        // tenth frame in place on the tile.
        watcher.onTick = [&](int shownCount) {
            if (shownCount == 10) {
                grabbed = tile->grab().toImage();
            }
        };
        QSignalSpy finished(player.data(), &PreviewRewardPlayer::signal_finished);
        QElapsedTimer clock;
        clock.start();
        player->play(3);
        QVERIFY(player->isVisible());
        QCOMPARE(player->frameInterval(), 33);
        // Its frames are scheduled 33 ms apart: the schedule, not a span a
        // busy machine stretches, bounds the animation from above.
        QVERIFY(scheduledTimerIntervals(player.data()).contains(33));
        QVERIFY(finished.wait(30000));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(finished.count(), 1);
        // 20 frames at 33 ms and the closing tick: no less than 0.6 s.
        QVERIFY2(elapsed >= 600, qPrintable(QString::number(elapsed)));
        // The wait runs the event loop, so the player may be gone already or merely hidden; both
        // are accepted here, and the next check insists on the deletion.
        QVERIFY(!player || !player->isVisible());
        QTRY_VERIFY(player.isNull());
        QCOMPARE(finished.count(), 1);

        // One entry per tick: 20 ticks at 33 ms make 660 ms, which is why the lower bound of 600
        // ms leaves some slack.
        QCOMPARE(watcher.shown.size(), 20);
        QSet<qint64> distinct;
        for (const Shown &shown : watcher.shown) {
            distinct.insert(shown.pixmapKey);
            // On the 320 x 180 tile this works out as 85 from the left and 15 from the top.
            QCOMPARE(shown.geometry, QRect((320 - 150) / 2, (180 - 150) / 2, 150, 150));
        }
        QCOMPARE(distinct.size(), 20);

        // On the tile: the count's orange inside the centred square, none outside.
        QVERIFY(!grabbed.isNull());
        const QRect square((320 - 150) / 2, (180 - 150) / 2, 150, 150);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < grabbed.height(); ++y) {
            for (int x = 0; x < grabbed.width(); ++x) {
                if (isRewardOrange(grabbed.pixel(x, y))) {
                    // The conditional yields one of the two counters itself, not a copy, so the
                    // increment lands in it.
                    ++(square.contains(x, y) ? inside : outside);
                }
            }
        }
        QVERIFY2(inside > 300, qPrintable(QString::number(inside)));
        QCOMPARE(outside, 0);
    }

    void aSmallTileCutsTheCentredFrame()
    {
        QWidget tile;
        // The height is odd on purpose: 81 - 150 is -69, whose half truncates to -34, while
        // rounding down would give -35. An even difference could not tell the two apart.
        tile.resize(100, 81);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        QPointer<PreviewRewardPlayer> player = new PreviewRewardPlayer(&tile);
        FrameWatcher watcher(player);
        QSignalSpy finished(player.data(), &PreviewRewardPlayer::signal_finished);
        player->play(1);
        QVERIFY(finished.wait(10000));
        QVERIFY(!watcher.shown.isEmpty());
        // Integer halves truncate towards zero: (100 - 150) / 2 and (81 - 150) / 2.
        QCOMPARE(watcher.shown.first().geometry, QRect(-25, -34, 150, 150));
    }

    void playingAgainStartsOverAndStillFinishesOnce()
    {
        QWidget tile;
        tile.resize(200, 200);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        QPointer<PreviewRewardPlayer> player = new PreviewRewardPlayer(&tile);
        FrameWatcher watcher(player);
        // The list is not cleared by the restart, so the count runs on from 9 and this branch is
        // taken once.
        watcher.onTick = [&](int shownCount) {
            if (shownCount == 8) {
                // The restart comes from within a tick that is still delivered to the player
                // afterwards. If that stale tick moved the second play on, one frame would go
                // unseen and the total would be 27 instead of 28.
                player->play(5);
                // A failure here leaves only the lambda; the test function runs on, but is still
                // reported as failed.
                QCOMPARE(player->frameIndex(), 0);
            }
        };
        QSignalSpy finished(player.data(), &PreviewRewardPlayer::signal_finished);
        player->play(2);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        // Eight frames of the first play, then all twenty of the second.
        QCOMPARE(watcher.shown.size(), 8 + 20);
    }

    // A count without an animation is refused with one log line: nothing
    // shows, and it finishes once all the same, so that the reward queue
    // waiting for it goes on. A real animation on the same tile runs its
    // whole course meanwhile.
    void aCountWithoutAnAnimationFinishesUnseen_data()
    {
        // 0 and 6 lie just outside the valid 1 to 5; -5 would pass if only its magnitude were
        // looked at.
        QTest::addColumn<int>("count");
        QTest::newRow("0") << 0;
        QTest::newRow("6") << 6;
        QTest::newRow("-5") << -5;
    }

    void aCountWithoutAnAnimationFinishesUnseen()
    {
        QFETCH(int, count);
        QWidget tile;
        tile.resize(200, 200);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        LogCapture log;
        QPointer<PreviewRewardPlayer> refused = new PreviewRewardPlayer(&tile);
        FrameWatcher refusedFrames(refused);
        // Attached before play(), so the finish is counted whether it comes during the call or
        // later from the event loop.
        QSignalSpy refusedFinished(refused.data(), &PreviewRewardPlayer::signal_finished);
        refused->play(count);
        QVERIFY(!refused->isVisible());
        QCOMPARE(log.countContaining(QStringLiteral("PreviewRewardPlayer::play:refused the count %1").arg(count)), 1);
        auto *other = new PreviewRewardPlayer(&tile);
        QSignalSpy otherFinished(other, &PreviewRewardPlayer::signal_finished);
        other->play(4);
        // Waiting for a full animation gives the refused player plenty of event loop time, so a
        // second finishing signal or a late frame would show up in the checks that follow.
        QVERIFY(otherFinished.wait(10000));
        QCOMPARE(refusedFinished.count(), 1);
        QVERIFY(refusedFrames.shown.isEmpty());
        QTRY_VERIFY(refused.isNull());
        // The refusal comes before any file is tried; otherwise the missing file would have logged
        // this error as well.
        QCOMPARE(log.countContaining(QStringLiteral("[ERROR]: PNGA file open failed")), 0);
    }
};

QTEST_MAIN(TestRewardAnimations)
#include "tst_rewardanimations.moc"
