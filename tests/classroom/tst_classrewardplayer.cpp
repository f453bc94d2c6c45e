// The reward celebration as the class sees it: the dimmed overlay over the
// main window with the animation, then the count over each rewarded
// student's video, rewards queued in turn, a minimized window, a floating
// preview, and a program folder without the sound.
#include "mainwindowstub.h"
#include "logcapture.h"

#include "model/user.h"
#include "model/usermanager.h"
#include "preview/actorspreviewframe.h"
#include "preview/floatpreviewframe.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "tools/rewards/classrewardplayer.h"
#include "tools/rewards/previewrewardplayer.h"
#include "widgets/classboardview.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// A student's tile.
class Tile : public PreviewFrame
{
public:
    explicit Tile(QWidget *parent)
        : PreviewFrame(parent)
    {}
    QWidget *renderWidget() override { return this; }
    void releaseRenderWidget() override {}
};

// Tiles by user id.
class Previews : public ActorsPreviewFrame
{
public:
    void setupLayout() override {}
    PreviewFrame *activePreviewFrame(const QString &userId) override { return tiles.value(userId); }
    void addFloating(FloatPreviewFrame *frame) { floatFrames.append(frame); }

    QHash<QString, PreviewFrame *> tiles;
};

// The class board as the player sees it.
class Board : public QWidget, public ClassBoardView
{
public:
    QFrame *contentFrame() const override { return nullptr; }
    QWidget *slideArea() const override { return nullptr; }
    QWidget *actorsArea() const override { return previews; }
    bool hasCoreVideo() const override { return mainPreview; }
    bool isCoreVideoUser(const QString &userId) const override { return userId == mainUser; }
    QWidget *mainPreviewOfUser(const QString &userId) const override
    {
        return userId == mainUser ? mainPreview : nullptr;
    }
    void contentFrameResized() override {}
    void tipOutOfAuthorizeStreamNum() override {}

    Previews *previews = nullptr;
    QString mainUser;
    QWidget *mainPreview = nullptr;
};

// The main window as the player sees it: the board it shows, if any.
class Window : public MainWindowStub
{
public:
    Window() { modalDialogsAllowed = false; }

    void showNormal() override { QMainWindow::showNormal(); }
    ClassBoardView *classBoardView() const override { return board; }
    bool isInClassRoom() const override { return board; }

    Board *board = nullptr;
};

// Writes, in order, what the user sees start: "overlay" when the overlay
// shows, the name of a widget when a count starts flying over it.
class Sequence : public QObject
{
public:
    void watchOverlay(QWidget *overlay) { watch(overlay, QStringLiteral("overlay")); }
    void watchTarget(QWidget *target, const QString &name) { watch(target, name); }

    QStringList events;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QString name = m_names.value(watched);
        if (name == QLatin1String("overlay") && event->type() == QEvent::Show) {
            events << name;
        } else if (name != QLatin1String("overlay") && event->type() == QEvent::ChildPolished &&
                   qobject_cast<PreviewRewardPlayer *>(static_cast<QChildEvent *>(event)->child())) {
            events << name;
        }
        return false;
    }

private:
    void watch(QWidget *widget, const QString &name)
    {
        m_names.insert(widget, name);
        widget->installEventFilter(this);
    }

    QHash<QObject *, QString> m_names;
};

} // namespace

class TestClassRewardPlayer : public QObject
{
    Q_OBJECT

private:
    // The main window, the board with its previews and one tile each for
    // s1 and s2.
    struct Classroom
    {
        Classroom()
        {
            window.resize(800, 600);
            window.board = &board;
            board.previews = &previews;
            for (const char *id : {"s1", "s2"}) {
                auto *tile = new Tile(&previews);
                tile->setGeometry(previews.tiles.size() * 220, 0, 200, 150);
                previews.tiles.insert(QLatin1String(id), tile);
            }
            previews.resize(800, 150);
        }

        Window window;
        Board board;
        Previews previews;
    };

private slots:
    void threeRewardsPlayInTurn()
    {
        Classroom room;
        room.window.show();
        room.previews.show();
        QVERIFY(QTest::qWaitForWindowExposed(&room.window));
        LogCapture log;
        auto *player = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), &room.window);
        QCOMPARE(player->frameCount(), 50);
        QCOMPARE(player->frameInterval(), 40);
        Sequence sequence;
        sequence.watchOverlay(player);
        sequence.watchTarget(room.previews.tiles.value("s1"), QStringLiteral("s1"));
        sequence.watchTarget(room.previews.tiles.value("s2"), QStringLiteral("s2"));

        player->playRewards({QStringLiteral("s1")}, 1);
        player->playRewards({QStringLiteral("s2")}, 2);
        player->playRewards({QStringLiteral("s1"), QStringLiteral("s2")}, 3);
        QVERIFY(player->isPlaying());
        QVERIFY(player->isVisible());
        QCOMPARE(player->queuedRewards(), 3);
        QCOMPARE(player->geometry(), QRect(room.window.pos(), room.window.size()));

        // Once a frame shows: black at alpha 200 around it, the frame in the
        // middle.
        QImage grab;
        QTRY_VERIFY_WITH_TIMEOUT((grab = player->grab().toImage()).pixelColor(grab.width() / 2, grab.height() / 2) !=
                                     QColor(0, 0, 0, 200),
                                 20000);
        QCOMPARE(grab.pixelColor(2, 2), QColor(0, 0, 0, 200));
        QCOMPARE(grab.pixelColor(grab.width() - 3, grab.height() - 3), QColor(0, 0, 0, 200));

        const QStringList expected{"overlay", "s1", "overlay", "s2", "overlay", "s1", "s2"};
        QTRY_COMPARE_WITH_TIMEOUT(sequence.events, expected, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying() && player->isHidden(), 20000);
        QCOMPARE(player->queuedRewards(), 0);

        // The sound: played from beside the program, or logged once.
        const QString sound = QCoreApplication::applicationDirPath() + QStringLiteral("/class_reward_sound.mp3");
        QCOMPARE(log.countStartingWith(QStringLiteral("diamond mp3 file path:")), QFileInfo::exists(sound) ? 0 : 1);
    }

    // A count the room sends without an animation (0, or above 5) is refused
    // with one log line, and a reward whose students have no video shows
    // its overlay alone: in either case the rewards queued behind still play.
    void theQueueMovesPastRewardsWithoutACount()
    {
        Classroom room;
        room.window.show();
        room.previews.show();
        QVERIFY(QTest::qWaitForWindowExposed(&room.window));
        LogCapture log;
        auto *player = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), &room.window);
        Sequence sequence;
        sequence.watchOverlay(player);
        sequence.watchTarget(room.previews.tiles.value("s1"), QStringLiteral("s1"));
        sequence.watchTarget(room.previews.tiles.value("s2"), QStringLiteral("s2"));

        player->playRewards({QStringLiteral("s1")}, 1);
        player->playRewards({QStringLiteral("s2")}, 0);
        player->playRewards({QStringLiteral("s2")}, 6);
        player->playRewards({QStringLiteral("ghost")}, 2);
        player->playRewards({QStringLiteral("s2")}, 5);
        QCOMPARE(player->queuedRewards(), 3);
        QCOMPARE(log.countContaining(QStringLiteral("ClassRewardPlayer::playRewards:refused the count 0")), 1);
        QCOMPARE(log.countContaining(QStringLiteral("ClassRewardPlayer::playRewards:refused the count 6")), 1);

        const QStringList expected{"overlay", "s1", "overlay", "overlay", "s2"};
        QTRY_COMPARE_WITH_TIMEOUT(sequence.events, expected, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying() && player->isHidden(), 20000);
        QCOMPARE(player->queuedRewards(), 0);
        QCOMPARE(sequence.events, expected);
    }

    // Without the board's previews the reward stays queued for the next call.
    void countsWaitForPreviews()
    {
        Classroom room;
        room.window.board = nullptr; // no class shown
        room.window.show();
        auto *player = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), &room.window);
        player->playRewards({QStringLiteral("s1")}, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 20000);
        QVERIFY(player->isHidden());
        QCOMPARE(player->queuedRewards(), 1);
        room.window.board = &room.board;
        player->playRewards({QStringLiteral("s2")}, 1);
        QVERIFY(player->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(player->queuedRewards(), 1, 20000); // the head went to its tile
    }

    void aMinimizedWindowGetsTheOverlayWhenRestored()
    {
        Classroom room;
        room.window.showMinimized();
        QVERIFY(room.window.isMinimized());
        auto *player = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), &room.window);
        player->playRewards({QStringLiteral("s1")}, 1);
        QVERIFY(player->isPlaying());
        QVERIFY(player->isHidden());
        room.window.showNormal();
        QVERIFY(!room.window.isMinimized());
        QVERIFY(player->isHidden()); // until the next frame tick
        QTRY_VERIFY_WITH_TIMEOUT(player->isVisible(), 20000);
        QVERIFY(player->isPlaying());
    }

    // The count goes to a student's floating preview before the tile, to
    // the board's main preview for a student without a tile, and nowhere
    // for a student without a video.
    void whereTheCountFlies()
    {
        Classroom room;
        room.window.show();
        room.previews.show();
        User student(QStringLiteral("s1"), QStringLiteral("Ann"), QString(), QString());
        PreviewVideoHolder holder(&student, VideoHolder::NoSource, nullptr, room.previews.tiles.value("s1"), 3, true);
        auto *floating = new FloatPreviewFrame(&room.window, {});
        floating->attachPreview(&holder);
        QVERIFY(floating->previewFrame());
        room.previews.addFloating(floating);
        QCOMPARE(room.previews.findFloatPreviewFrame(QStringLiteral("s1")), floating);
        QWidget mainPreview(&room.board);
        mainPreview.resize(320, 180);
        room.board.mainUser = QStringLiteral("m1");
        room.board.mainPreview = &mainPreview;
        room.board.show();

        Sequence sequence;
        sequence.watchTarget(room.previews.tiles.value("s1"), QStringLiteral("tile"));
        sequence.watchTarget(floating->previewFrame(), QStringLiteral("floating"));
        sequence.watchTarget(&mainPreview, QStringLiteral("main"));
        auto *player = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), &room.window);
        player->playRewards({QStringLiteral("s1"), QStringLiteral("m1"), QStringLiteral("ghost")}, 2);
        QTRY_COMPARE_WITH_TIMEOUT(sequence.events, (QStringList{"floating", "main"}), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!mainPreview.findChild<PreviewRewardPlayer *>(), 20000);
        QCOMPARE(sequence.events, (QStringList{"floating", "main"}));
        floating->detachPreview();
    }

    // A file that is not there gives no frames: each reward goes straight
    // to its counts.
    void aMissingAnimation()
    {
        Classroom room;
        room.window.show();
        room.previews.show();
        LogCapture log;
        auto *player = new ClassRewardPlayer(QStringLiteral(":/gif/images/no_such.pnga"), &room.window);
        QCOMPARE(log.count(QStringLiteral("[ERROR]: PNGA file open failed")), 1);
        QCOMPARE(player->frameCount(), 0);
        QCOMPARE(player->frameInterval(), 15);
        Sequence sequence;
        sequence.watchTarget(room.previews.tiles.value("s2"), QStringLiteral("s2"));
        player->playRewards({QStringLiteral("s2")}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(sequence.events, QStringList{"s2"}, 20000);
        QCOMPARE(player->queuedRewards(), 0);
    }
};

QTEST_MAIN(TestClassRewardPlayer)
#include "tst_classrewardplayer.moc"
