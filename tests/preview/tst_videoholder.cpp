// The holder behind a tile and the tile's overlays, as a teacher's client in a
// small class sees them: what reaches the tile and the bars from the device
// controller and the stream layer, and the seat, device-status, screen-share,
// hands-up and drag behaviour of the tile.
#include "clientcontextscope.h"
#include "devicestatusmessage.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/devicecontroller.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "stream/streamcontextsignal.h"
#include "widgets/flickermanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A player that only remembers its view and whether it was asked to play.
class FakePlayer : public PlayerAdapter
{
public:
    // The quality rule compares a signal's url with this one, so each case picks its own.
    explicit FakePlayer(const QString &url) { streamUrl = url; }
    void setStreamUrl(const QString &url, int types) override
    {
        streamUrl = url;
        streamTypes = types;
    }
    // Only the pointer is kept; the cases read it back through frame() to see which view the
    // player is attached to.
    void setVideoFrame(QWidget *frame) override { videoFrame = frame; }
    void playStream() override { ++plays; }
    void stopStream() override {}
    void pause(bool) override {}
    // True from the first playStream() on, since stopStream() does nothing and the count never
    // goes down.
    bool isPlaying() override { return plays > 0; }
    bool isPaused() override { return false; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override {}

    int plays = 0;
};

// A tile whose render widget is a plain child widget.
struct Tile
{
    Tile()
    {
        frame.resize(320, 180);
        // The frame is the parent and deletes the render widget, so Tile needs no destructor.
        render = new QWidget(&frame);
        frame.setRenderWidget(render);
    }
    FloatWindowPreviewFrame frame;
    QWidget *render = nullptr;
};

// How many pixels of the picture, inside the area, are within a few levels of the colour.
int pixelsNear(const QImage &picture, const QRect &area, QRgb colour, int tolerance = 12)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence the <= in
    // both loops. The area must lie within the picture.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // The comparison adds 1 or 0, and each channel has to fit on its own: with tolerance
            // 12, a red of 0xf5 (245) accepts 233 and up.
            count += qAbs(qRed(pixel) - qRed(colour)) <= tolerance &&
                     qAbs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
                     qAbs(qBlue(pixel) - qBlue(colour)) <= tolerance;
        }
    }
    return count;
}

} // namespace

// The cases build holders and tiles on the stack and drive them from outside: device statuses
// through the class's device controller, volume and quality through StreamContextSignal,
// authorization through NotificationCenter. They then read signal counts, child widgets found by
// object name or type, and grabbed pictures. The class, its users and their states are shared by
// the cases, so init() sets the device statuses back to 1, and a case that changes the class or
// raises a hand puts it back at its end.
class TestVideoHolder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;
    // Set anew by each enterClass(), so holders must be built after that call and not kept across
    // it.
    User *m_student = nullptr;

    DeviceController *devices() const { return ClientContext::instance()->classController()->deviceController(); }

    // Leaves the old class before the teacher and the new class are set, then adds s1 again so
    // that m_student is the User of the class just entered. The category fills the %1 in the class
    // JSON.
    void enterClass(const QString &category)
    {
        ClientContext *context = ClientContext::instance();
        context->clearCurrentClass();
        context->setCurrentUser(QStringLiteral(R"({"id":"t1","name":"T","type":"teacher","token":"x"})"));
        context->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"%1","status":2})").arg(category));
        m_student = UserManager::instance()->addUser(QStringLiteral(R"({"id":"s1","name":"Sue","type":"student"})"));
    }

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>(R"({"appId":"app1"})");
        QVERIFY(m_scope->isReady());
        // The hint and screen-share cases compare English texts, so the tables must be loaded
        // before any tile is made.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        enterClass(QStringLiteral("smallClass"));
        QVERIFY(ClientContext::instance()->classController());
        QCOMPARE(ClientContext::instance()->classMode(), 4);
    }

    // Every case starts with the member's devices working.
    void init()
    {
        // Types 1 and 2 are both set to status 1, because a case may leave another one behind:
        // "beforeStart" ends with type 1 at status 2.
        devices()->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 1, 1));
        devices()->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 2, 1));
    }

    void cleanupTestCase()
    {
        // The class and the users are cleared while the context scope still exists; the scope goes
        // last.
        ClientContext::instance()->clearCurrentClass();
        UserManager::instance()->clear();
        m_scope.reset();
    }

    // The rules by which device status, volume and quality pass from the
    // class to the tile and its bars, and what the holder leaves alone.
    void holderRules_data()
    {
        // The column holds the key that holderRules() branches on. A new row needs a branch with
        // the same key, or it would run just the common start checks.
        QTest::addColumn<QString>("rule");
        QTest::newRow("status before the first start is only logged") << "beforeStart";
        QTest::newRow("type 3 needs both bits and shows no hint") << "bothBits";
        QTest::newRow("video status 5 shows the hint, 1 removes it") << "videoHint";
        QTest::newRow("a volume map without the source emits nothing") << "volume";
        QTest::newRow("quality only for the player's url") << "quality";
        QTest::newRow("a view another tile holds is never taken away") << "foreignView";
        QTest::newRow("a status of another member is dropped") << "otherMember";
    }

    void holderRules()
    {
        QFETCH(QString, rule);
        Tile tile;
        // Tile and player are declared before the holder, so the holder is destroyed first, while
        // both objects it points to are still alive.
        FakePlayer player(QStringLiteral("rtmp://s1_3"));
        // The mask 1 covers type 1 alone; the "bothBits" rule depends on starting from it.
        PreviewVideoHolder holder(m_student, VideoHolder::PlayerSource, &player, &tile.frame, 1, true);
        QSignalSpy status(&holder, &VideoHolder::signal_streamDeviceStatusUpdated);
        QSignalSpy volume(&holder, &VideoHolder::signal_volumeChanged);
        QSignalSpy quality(&holder, &VideoHolder::signal_streamQualityChanged);
        // The hint frame is created and removed as statuses arrive, so it is looked up again on
        // each call instead of being kept.
        const auto hint = [&] { return tile.frame.findChild<QFrame *>(QStringLiteral("deviceStatusHintFrame")); };

        if (rule == QLatin1String("beforeStart")) {
            LogCapture log;
            devices()->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 1, 2));
            QVERIFY(log.contains(QStringLiteral("VideoHolder::onStreamDeviceStatusUpdated:1, status:2")));
            QCOMPARE(status.count(), 0);
            QVERIFY(!hint());
            // Leaves before onRendered(), because this rule is about a holder that has not
            // started.
            return;
        }
        // Starting the holder attaches the tile's render widget to the player and calls
        // playStream() once.
        holder.onRendered();
        QCOMPARE(player.frame(), tile.render);
        QCOMPARE(player.plays, 1);
        status.clear(); // the start passes the current microphone and camera states
        if (rule == QLatin1String("bothBits")) {
            // Type 3 is bits 1 and 2 together; the mask is still 1, so the status does not pass.
            devices()->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 3, 2));
            QCOMPARE(status.count(), 0);
            holder.setStreamTypes(3);
            // With the mask at 3 the same type passes. Status 4 gives the text "Open failed" when
            // it comes for type 1, yet for type 3 no hint may appear.
            holder.onStreamDeviceStatusUpdated(QStringLiteral("s1"), 3, 4);
            QCOMPARE(status.count(), 1);
            QCOMPARE(status.first().at(0).toInt(), 3);
            QVERIFY(!hint());
        } else if (rule == QLatin1String("videoHint")) {
            devices()->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 1, 5));
            QVERIFY(hint());
            QCOMPARE(tile.frame.findChild<QLabel *>(QStringLiteral("deviceStatusHintLabel"))->text(),
                     QStringLiteral("Unauthorized by system"));
            devices()->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 1, 1));
            QVERIFY(!hint());
            // One signal for status 5 and one for status 1: the status that removes the hint is
            // passed on as well.
            QCOMPARE(status.count(), 2);
        } else if (rule == QLatin1String("volume")) {
            QObject stranger;
            // The map is keyed by the source object, so an entry for another object must leave
            // this holder silent.
            emit StreamContextSignal::instance()->signal_streamVolumedChanged({{&stranger, 3}});
            QCOMPARE(volume.count(), 0);
            emit StreamContextSignal::instance()->signal_streamVolumedChanged({{&player, 3}});
            QCOMPARE(volume.count(), 1);
            // The holder's member also gets the volume in the shared user state, not just in the
            // signal.
            QCOMPARE(UserManager::instance()->getUserState(QStringLiteral("s1"))->streamVolume(), 3);
        } else if (rule == QLatin1String("quality")) {
            emit StreamContextSignal::instance()->signal_remoteStreamQualityChanged(QStringLiteral("rtmp://other"), 3);
            QCOMPARE(quality.count(), 0);
            emit StreamContextSignal::instance()->signal_remoteStreamQualityChanged(QStringLiteral("rtmp://s1_3"), 3);
            QCOMPARE(quality.count(), 1);
        } else if (rule == QLatin1String("foreignView")) {
            QWidget elsewhere;
            // The player now points to a view that is not the tile's render widget, as if another
            // tile had taken it over.
            player.setVideoFrame(&elsewhere);
            QSignalSpy reseted(&holder, &VideoHolder::signal_reseted);
            holder.reset();
            // reset() leaves the foreign view attached, but still clears the holder's own user,
            // source and rendered flag and reports it once.
            QCOMPARE(player.frame(), &elsewhere);
            QCOMPARE(reseted.count(), 1);
            QVERIFY(!holder.user() && !holder.source() && !holder.isRendered());
        } else if (rule == QLatin1String("otherMember")) {
            // Type 1 fits the holder's mask, so the member id is the sole reason for dropping this
            // status.
            devices()->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s2"), 1, 2));
            QCOMPARE(status.count(), 0);
            QVERIFY(!hint());
        }
    }

    void resetDetachesOwnView()
    {
        Tile tile;
        FakePlayer player(QStringLiteral("rtmp://a"));
        VideoHolder holder(m_student, VideoHolder::PlayerSource, &player, &tile.frame, 3);
        holder.onRendered();
        holder.setPreviewFrame(nullptr);
        // The counterpart of the "foreignView" rule: here the player still shows the tile's own
        // render widget, so taking the tile away detaches it.
        QCOMPARE(player.frame(), nullptr);
        QCOMPARE(holder.user(), m_student); // a null tile keeps member, kind and mask
        QCOMPARE(holder.streamTypes(), 3u);
    }

    void authorization()
    {
        Tile tile;
        // The two holders differ in the last argument alone, so any difference between them below
        // comes from it. Neither has a player, which these states do not need.
        PreviewVideoHolder seat(m_student, VideoHolder::PlayerSource, nullptr, &tile.frame, 3, true);
        PreviewVideoHolder floating(m_student, VideoHolder::PlayerSource, nullptr, &tile.frame, 3, false);
        QSignalSpy changed(&seat, &PreviewVideoHolder::signal_streamAuthorizeStateChanged);
        // The same acceptance is sent twice; the second changes nothing, so a single signal is
        // expected.
        for (int i = 0; i < 2; ++i) {
            emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(QStringLiteral("s1"), 2);
        }
        QCOMPARE(changed.count(), 1);
        // The state is not the number sent: here 2 leads to state 3, and the 3 sent next leads to
        // state 2.
        QCOMPARE(seat.streamAuthorizeState(), 3);
        emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(QStringLiteral("s1"), 3);
        QCOMPARE(seat.streamAuthorizeState(), 2);
        floating.setShownElsewhere(true);
        // The holder built with false ignores the call, while the one built with true keeps the
        // flag.
        QVERIFY(!floating.isShownElsewhere());
        seat.setShownElsewhere(true);
        QVERIFY(seat.isShownElsewhere());
    }

    void seatImages_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("image");
        // The expected endings include the closing quote and bracket. Without them a plain search
        // for bg_student_seat would also accept the _large picture. The switch lies between 159
        // and 160 wide.
        QTest::newRow("small class, 159 wide") << "smallClass" << QSize(159, 90) << "qy_images/bg_student_seat')";
        QTest::newRow("small class, 160 wide") << "smallClass" << QSize(160, 90) << "qy_images/bg_student_seat_large')";
        // 400 by 299 counts as 4:3. The next row repeats the size, so there the category alone
        // changes the picture.
        QTest::newRow("small class, 4:3") << "smallClass" << QSize(400, 299) << "images/bg_class_seat_310.png')";
        QTest::newRow("large class") << "largeClass" << QSize(400, 299) << "images/bg_large_class_seat.png')";
    }

    void seatImages()
    {
        QFETCH(QString, category);
        QFETCH(QSize, size);
        QFETCH(QString, image);
        // The class is entered before showSeat(), since the picture depends on the category.
        enterClass(category);
        Tile tile;
        tile.frame.resize(size);
        tile.frame.showSeat();
        auto *seat = tile.frame.findChild<QFrame *>(QStringLiteral("seatFrame"));
        QVERIFY(seat);
        QVERIFY2(seat->styleSheet().endsWith(image), qPrintable(seat->styleSheet()));
        // The image is one of the program's resources, found without its suffix too.
        const QString path = seat->styleSheet().section(QLatin1Char('\''), 1, 1);
        // The path is the text between the first two single quotes of the style sheet, and a
        // QPixmap that cannot load its file is null.
        QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
        tile.frame.hideSeat();
        QVERIFY(!tile.frame.findChild<QFrame *>(QStringLiteral("seatFrame")));
        // initTestCase() enters the small class just once, so the cases that follow need it back
        // here.
        enterClass(QStringLiteral("smallClass"));
    }

    void closedCameraImages_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("image");
        QTest::newRow("159") << 159 << "bg_closed_camera_small";
        QTest::newRow("160") << 160 << "bg_closed_camera_large";
    }

    void closedCameraImages()
    {
        QFETCH(int, width);
        QFETCH(QString, image);
        Tile tile;
        tile.frame.resize(width, 90);
        tile.frame.showDeviceStatusHint(2);
        auto *hint = tile.frame.findChild<QFrame *>(QStringLiteral("deviceStatusHintFrame"));
        QVERIFY(hint && hint->styleSheet().contains(image));
        // A second status only changes the text.
        tile.frame.resize(400, 300);
        // A hint first made at 400 wide would take the large picture. The 159 row must keep the
        // small one, which shows that the picture is chosen when the hint is created.
        tile.frame.showDeviceStatusHint(3);
        QVERIFY(hint->styleSheet().contains(image));
    }

    void deviceStatusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Status 0 and 7 have no text of their own, but the hint is still created with an empty
        // label. Status 1 has no row because it removes the hint, so there would be no label to
        // read.
        QTest::newRow("0") << 0 << "";
        QTest::newRow("2") << 2 << "Closed";
        QTest::newRow("3") << 3 << "Not found";
        QTest::newRow("4") << 4 << "Open failed";
        QTest::newRow("5") << 5 << "Unauthorized by system";
        QTest::newRow("6") << 6 << "App in background";
        QTest::newRow("7") << 7 << "";
    }

    void deviceStatusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        Tile tile;
        tile.frame.setDeviceStatus(1, status);
        auto *label = tile.frame.findChild<QLabel *>(QStringLiteral("deviceStatusHintLabel"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
    }

    void shareScreenPlaceholder()
    {
        Tile tile;
        tile.frame.resize(400, 299);
        // The name is passed with markup, and the text compared below is the fixed notice without
        // the name.
        tile.frame.showShareScreenOnSeat(QStringLiteral("<b>Sue</b>"));
        auto *seat = tile.frame.findChild<QFrame *>(QStringLiteral("seatFrame"));
        auto *name = tile.frame.findChild<QLabel *>(QStringLiteral("shareScreenName"));
        QVERIFY(seat && name);
        QVERIFY(seat->styleSheet().contains(QStringLiteral("teacher_default_head_big.png")));
        QCOMPARE(name->text(), QStringLiteral("In screen sharing\nthe video is paused"));
        // The label covers the whole seat; removing it later must leave the seat frame in place.
        QCOMPARE(name->size(), seat->size());
        tile.frame.removeShareScreenName();
        QVERIFY(!tile.frame.findChild<QLabel *>(QStringLiteral("shareScreenName")));
        QVERIFY(tile.frame.findChild<QFrame *>(QStringLiteral("seatFrame")));
    }

    void handsUp()
    {
        FlickerManager *blinker = FlickerManager::instance(QStringLiteral("flickHandsUp"), 500);
        Tile tile;
        tile.frame.resize(320, 180);
        // A child of a hidden window is never visible in Qt, so the visibility checks below need
        // the tile shown.
        tile.frame.show();
        UserState *state = UserManager::instance()->getUserState(QStringLiteral("s1"));
        state->setHandup(true);
        tile.frame.updateHandsUp(state);
        auto *icon = tile.frame.findChild<QLabel *>();
        QVERIFY(icon);
        // The icon is half the tile's height and centred: for 320 by 180 that is 90 by 90 at x 160
        // - 45 = 115 and y 45.
        QCOMPARE(icon->geometry(), QRect(320 / 2 - 180 / 4, 180 / 4, 90, 90));
        QVERIFY(icon->parentWidget()->isVisible());
        QVERIFY(blinker->isBlinking());
        // The blinker toggles the icon in step with the others.
        const bool shown = icon->isVisible();
        // The phase of the blinking is unknown here, so the check waits for any change from the
        // state just read.
        QTRY_VERIFY_WITH_TIMEOUT(icon->isVisible() != shown, 5000);

        state->setHandup(false);
        tile.frame.updateHandsUp(state);
        // The overlay around the icon is checked, not the icon, whose own visibility also changes
        // with each blink.
        QVERIFY(!icon->parentWidget()->isVisible());

        tile.frame.setHandsUpEnabled(false);
        state->setHandup(true);
        tile.frame.updateHandsUp(state);
        QVERIFY(!icon->parentWidget()->isVisible());
        // The user state outlives the tile, so the hand is lowered for the cases that follow.
        state->setHandup(false);
    }

    // What a teacher sees on a student's tile: a raised hand is a white palm
    // on an orange disc over the dimmed tile, a closed camera a camera struck
    // through on the tile's light blue, and an empty seat a person's outline.
    void tilePictures()
    {
        FlickerManager::instance(QStringLiteral("flickHandsUp"), 500);
        UserState *state = UserManager::instance()->getUserState(QStringLiteral("s1"));
        Tile raised;
        raised.frame.resize(320, 180);
        raised.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&raised.frame));
        state->setHandup(true);
        raised.frame.updateHandsUp(state);
        auto *hand = raised.frame.findChild<QLabel *>();
        QVERIFY(hand);
        // The blinker shows and hides the hand; the grab is taken while it shows.
        QTRY_VERIFY_WITH_TIMEOUT(hand->isVisible(), 5000);
        // RGB32 gives plain opaque pixels to compare. The areas used below are in widget
        // coordinates, so they match the picture at a device pixel ratio of 1.
        const QImage handShot = raised.frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
        state->setHandup(false);
        raised.frame.updateHandsUp(state);
        const QRect handArea = hand->geometry();
        // The hand's area is 90 by 90, or 8100 pixels, so the limits of 600 and 200 ask for a
        // clear share of each colour and not for an exact drawing.
        QVERIFY2(pixelsNear(handShot, handArea, qRgb(0xf5, 0xa6, 0x23)) > 600, "no orange disc");
        QVERIFY2(pixelsNear(handShot, handArea, qRgb(0xff, 0xff, 0xff), 20) > 200, "no palm on the disc");

        Tile closed;
        closed.frame.resize(320, 180);
        closed.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&closed.frame));
        closed.frame.showDeviceStatusHint(2);
        const QImage cameraShot = closed.frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Half of the tile's 57600 pixels is 28800, so the light blue must be the main colour.
        QVERIFY2(pixelsNear(cameraShot, cameraShot.rect(), qRgb(0xbb, 0xd9, 0xef)) > 320 * 180 / 2, "no light blue");
        // The 48 by 48 square is centred on the tile: 136 + 24 = 160 and 66 + 24 = 90.
        QVERIFY2(pixelsNear(cameraShot, QRect(136, 66, 48, 48), qRgb(0x78, 0x8c, 0xa0)) > 250, "no camera mark");

        Tile empty;
        empty.frame.resize(320, 180);
        empty.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty.frame));
        empty.frame.showSeat();
        const QImage seatShot = empty.frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(pixelsNear(seatShot, seatShot.rect(), qRgb(0x3a, 0x41, 0x51)) > 320 * 180 / 2, "no seat");
        // The outline is looked for in the middle 120 by 120 pixels, in a slightly lighter colour
        // than the seat behind it; the default tolerance of 12 keeps the two apart.
        QVERIFY2(pixelsNear(seatShot, QRect(100, 40, 120, 120), qRgb(0x4c, 0x55, 0x68)) > 1500, "no outline");

        // The three side by side, for a person to look at.
        QImage sheet(3 * 320 + 2 * 8, 180, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        painter.drawImage(0, 0, handShot);
        painter.drawImage(328, 0, cameraShot);
        painter.drawImage(656, 0, seatShot);
        // Painting has to end before the image is saved.
        painter.end();
        // The macro must expand to a string literal, and save() returns false when the file cannot
        // be written.
        QVERIFY(sheet.save(QStringLiteral(LUMORA_TILE_PICTURES_GRAB)));
    }

    void aspect4x3_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("is4x3");
        // The ratio need not be exact: 400 / 299 is about 1.338 against 1.333 for 4:3 and passes,
        // while 400 / 320 = 1.25 and 320 / 180 = 1.78 do not.
        QTest::newRow("400x299") << QSize(400, 299) << true;
        QTest::newRow("400x320") << QSize(400, 320) << false;
        QTest::newRow("320x180") << QSize(320, 180) << false;
    }

    void aspect4x3()
    {
        QFETCH(QSize, size);
        QFETCH(bool, is4x3);
        Tile tile;
        tile.frame.resize(size);
        QCOMPARE(tile.frame.isAspect4x3(), is4x3);
    }

    void dragStartsOncePerPress()
    {
        Tile tile;
        tile.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile.frame));
        QSignalSpy drag(&tile.frame, &PreviewFrame::signal_onDragingStart);
        // A move with the left button held, as the window system sends it.
        const auto drag_to = [&](const QPoint &pos) {
            // A move changes no button, so the event carries NoButton and reports the held left
            // button in the buttons state.
            QMouseEvent move(QEvent::MouseMove, pos, tile.frame.mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            // sendEvent() delivers at once, so the signal count can be read right after each move.
            QApplication::sendEvent(&tile.frame, &move);
        };
        const QPoint start(50, 50);
        QTest::mousePress(&tile.frame, Qt::LeftButton, {}, start);
        // Five pixels on both axes, about 7 in a straight line, do not start a drag, yet 6 on one
        // axis do. The distance therefore counts per axis, from the press point.
        drag_to(start + QPoint(5, 5));
        drag_to(start + QPoint(-5, -5));
        QCOMPARE(drag.count(), 0);
        drag_to(start + QPoint(6, 0));
        // Further movement under the same press must not emit the signal again.
        drag_to(start + QPoint(30, 30));
        QCOMPARE(drag.count(), 1);
        QTest::mouseRelease(&tile.frame, Qt::LeftButton, {}, start + QPoint(30, 30));
        QTest::mousePress(&tile.frame, Qt::LeftButton, {}, start);
        drag_to(start + QPoint(0, 6));
        // The count runs on over both presses, so 2 means one start for each. This time the drag
        // starts on the vertical axis.
        QCOMPARE(drag.count(), 2);
    }
};

QTEST_MAIN(TestVideoHolder)
#include "tst_videoholder.moc"
