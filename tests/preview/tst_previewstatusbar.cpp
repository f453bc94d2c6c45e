// The status bar over a tile as a teacher sees it: the volume icon from the
// member's level and microphone status, the network icon from the stream's
// grade, where no network button exists, a release handed on to the network
// button, and the microphone tip on hover.
#include "clientcontextscope.h"
#include "devicestatusmessage.h"
#include "recordingstreamcontext.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/usermanager.h"
#include "devices/devicecontroller.h"
#include "preview/defaultpreviewstatusbar.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A stream service that reports volumes and network grades.
class GradingStream : public RecordingStreamContext
{
public:
    // An exact, case-sensitive match: upQuality gets true and any other action name gets false.
    bool _supportsAction(const QString &name) override { return name == QLatin1String("upQuality"); }
};

// The members' order matters: holder is constructed with the addresses of source and frame, so
// both must be declared before it. Destruction runs backwards, so the holder goes while its source
// and frame still exist.
struct StatusTile
{
    // The bar is created and set up before holder.onRendered(), so it is already in place when the
    // holder is told that it has rendered.
    explicit StatusTile(User *member)
        : holder(member, VideoHolder::PlayerSource, &source, &frame, 3, true)
    {
        frame.resize(320, 180);
        // The render widget has the frame as its parent, so Qt deletes it together with the frame.
        frame.setRenderWidget(new QWidget(&frame));
        bar = new DefaultPreviewStatusBar(&frame, &holder);
        bar->setupUi();
        holder.onRendered();
    }
    // The cast is unchecked: volumeLabel() must return a non-null VolumeIndicationLabel, or the
    // call is undefined behaviour.
    QString volumeImage() const { return static_cast<VolumeIndicationLabel *>(bar->volumeLabel())->imagePath(); }

    QObject source;
    FloatWindowPreviewFrame frame;
    PreviewVideoHolder holder;
    DefaultPreviewStatusBar *bar = nullptr;
};

} // namespace

class TestPreviewStatusBar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;
    // Registered by address in initTestCase and unregistered in cleanupTestCase. As a member it
    // outlives that whole span, so the registered pointer stays valid.
    GradingStream m_stream;

    ClientContext *context() const { return ClientContext::instance(); }

    // Starts a fresh class L1 of the given category, with teacher t1 as the current user. The old
    // class is cleared first and the user is set before the new class. The category fills %1, so
    // smallClass gives "category":"smallClass" in the JSON.
    void enter(const QString &category)
    {
        context()->clearCurrentClass();
        context()->setCurrentUser(QStringLiteral(R"({"id":"t1","name":"T","type":"teacher","token":"x"})"));
        context()->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"%1","status":2})").arg(category));
    }

    // The id s1 is also the one in the device status messages below, so those messages concern
    // this member's tile.
    User *student()
    {
        return UserManager::instance()->addUser(QStringLiteral(R"({"id":"s1","name":"Sue","type":"student"})"));
    }

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>(R"({"appId":"app1"})");
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        StreamContext::setCurrent(&m_stream);
    }

    // The scope is released last, because the calls before it still work on the client context and
    // the user list.
    void cleanupTestCase()
    {
        StreamContext::setCurrent(nullptr);
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_scope.reset();
    }

    // Five rows keep status 1 and step the level from 0 to 4. The other three expect the muted
    // icon: level 32767 despite status 1, then statuses 2 and 5 despite audible levels. Names are
    // compared with the end of the label's path, so they must match it letter for letter, "slient"
    // included.
    void volumeIcons_data()
    {
        QTest::addColumn<int>("micStatus");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("image");
        QTest::newRow("silent") << 1 << 0 << "preview_volume_slient.png";
        QTest::newRow("low") << 1 << 1 << "preview_volume_low.png";
        QTest::newRow("middle") << 1 << 2 << "preview_volume_middle.png";
        QTest::newRow("large") << 1 << 3 << "preview_volume_large.png";
        QTest::newRow("top") << 1 << 4 << "preview_volume_top.png";
        QTest::newRow("microphone off level") << 1 << 32767 << "icon_qy_audio_muted.png";
        QTest::newRow("closed microphone, loud") << 2 << 4 << "icon_qy_audio_muted.png";
        QTest::newRow("refused microphone") << 5 << 3 << "icon_qy_audio_muted.png";
    }

    // The tile is built while s1 has status 1, and the row's status and level arrive afterwards,
    // so the icon has to follow changes to an existing tile. In the refused row the status goes
    // from 1 to 5, then level 3 comes in, and the icon must still be the muted one.
    void volumeIcons()
    {
        QFETCH(int, micStatus);
        QFETCH(int, level);
        QFETCH(QString, image);
        enter(QStringLiteral("smallClass"));
        DeviceController *devices = context()->classController()->deviceController();
        devices->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 2, 1));
        StatusTile tile(student());
        devices->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 2, micStatus));
        emit tile.holder.signal_volumeChanged(level);
        QVERIFY2(tile.volumeImage().endsWith(image), qPrintable(tile.volumeImage()));
        QVERIFY(!tile.bar->volumeLabel()->isHidden());
        // Puts s1 back to status 1. A failed check above returns before this line; the same
        // message at the start of the function covers the next row in that case.
        devices->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 2, 1));
    }

    // Qualities 1 to 4 have a grade of their own; 0 and 5, the values just outside that range,
    // must both give unknown.
    void networkGrades_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("grade");
        QTest::newRow("1") << 1 << "excellent";
        QTest::newRow("2") << 2 << "good";
        QTest::newRow("3") << 3 << "poor";
        QTest::newRow("4") << 4 << "bad";
        QTest::newRow("5") << 5 << "unknown";
        QTest::newRow("0") << 0 << "unknown";
    }

    void networkGrades()
    {
        QFETCH(int, quality);
        QFETCH(QString, grade);
        enter(QStringLiteral("smallClass"));
        StatusTile tile(student());
        QPushButton *button = tile.bar->networkButton();
        QVERIFY(button);
        emit tile.holder.signal_streamQualityChanged(quality);
        QCOMPARE(button->property("networkGrade").toString(), grade);
        // The closing quote pins the end of the image name: quality 2 must give
        // preview_network_good' and not a longer name that starts the same way.
        QVERIFY(button->styleSheet().contains(QStringLiteral("preview_network_") + grade + QStringLiteral("'")));
    }

    // Two separate reasons for having no button: the tile shows the current user t1 herself, or
    // the class is a largeClass. networkGrades holds the opposite case, where s1 in a smallClass
    // must have one.
    void noNetworkButton()
    {
        enter(QStringLiteral("smallClass"));
        StatusTile own(UserManager::instance()->currentUser());
        QVERIFY(!own.bar->networkButton());
        enter(QStringLiteral("largeClass"));
        StatusTile large(student());
        QVERIFY(!large.bar->networkButton());
    }

    // A release handed on by a frame laid over the bar clicks the network
    // button when it lies on the visible button, its edges included.
    void forwardedReleaseClicksTheNetworkButton_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("release");
        QTest::addColumn<bool>("buttonShown");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("centre") << "centre" << true << true << true;
        QTest::newRow("top-left corner") << "top-left" << true << true << true;
        QTest::newRow("bottom-right corner") << "bottom-right" << true << true << true;
        QTest::newRow("one right of the button") << "right" << true << true << false;
        QTest::newRow("one above the button") << "above" << true << true << false;
        QTest::newRow("a press") << "centre" << false << true << false;
        QTest::newRow("hidden button") << "centre" << true << false << false;
    }

    void forwardedReleaseClicksTheNetworkButton()
    {
        QFETCH(QString, where);
        QFETCH(bool, release);
        QFETCH(bool, buttonShown);
        QFETCH(bool, clicked);
        enter(QStringLiteral("smallClass"));
        StatusTile tile(student());
        // isVisible() is true only when the ancestors are shown too, so without this the
        // buttonShown check below would fail for the visible rows.
        tile.frame.show();
        QPushButton *button = tile.bar->networkButton();
        QVERIFY(button);
        // Sent before setVisible(), so the row's own choice of visibility has the last word.
        emit tile.holder.signal_streamQualityChanged(1);
        button->setVisible(buttonShown);
        QCOMPARE(button->isVisible(), buttonShown);
        const QRect area = button->rect();
        // QRect corners are inclusive: in a button 20 pixels wide, topRight() has x 19 and still
        // lies inside, and adding 1 gives 20, the first column outside.
        const QHash<QString, QPoint> points{{QStringLiteral("centre"), area.center()},
                                            {QStringLiteral("top-left"), area.topLeft()},
                                            {QStringLiteral("bottom-right"), area.bottomRight()},
                                            {QStringLiteral("right"), area.topRight() + QPoint(1, 0)},
                                            {QStringLiteral("above"), area.topLeft() - QPoint(0, 1)}};
        const QPoint global = button->mapToGlobal(points.value(where));
        // The event is the overlying frame's: its local position is not the bar's.
        QMouseEvent event(release ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3),
                          QPointF(global), Qt::LeftButton, release ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QSignalSpy clicks(button, &QPushButton::clicked);
        tile.bar->forwardMouseRelease(&event);
        // Comparing the exact count also catches a release that clicks twice.
        QCOMPARE(clicks.count(), clicked ? 1 : 0);
    }

    // Hovering a muted icon opens the tip; leaving deletes it; the status
    // back to normal closes an open tip.
    void microphoneTipOnHover()
    {
        enter(QStringLiteral("smallClass"));
        DeviceController *devices = context()->classController()->deviceController();
        devices->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 2, 1));
        StatusTile tile(student());
        tile.frame.show();
        // The hover is simulated by sending these events straight to the label, so no real pointer
        // is needed. sendEvent() delivers before it returns, which lets the checks follow at once
        // and the same two objects be sent again.
        QEvent enterEvent(QEvent::Enter);
        QEvent leaveEvent(QEvent::Leave);
        QApplication::sendEvent(tile.bar->volumeLabel(), &enterEvent);
        QVERIFY(!tile.bar->isMicStatusPopupOpen()); // a working microphone opens nothing

        devices->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 2, 2));
        // The status change alone is not expected to open the tip; the pointer has to enter again.
        QApplication::sendEvent(tile.bar->volumeLabel(), &enterEvent);
        QVERIFY(tile.bar->isMicStatusPopupOpen());
        QApplication::sendEvent(tile.bar->volumeLabel(), &leaveEvent);
        QVERIFY(!tile.bar->isMicStatusPopupOpen());

        QApplication::sendEvent(tile.bar->volumeLabel(), &enterEvent);
        QVERIFY(tile.bar->isMicStatusPopupOpen());
        devices->onStreamDeviceStatusUpdated(deviceStatusMessage(QStringLiteral("s1"), 2, 1));
        // Polled, unlike the check after the leave event, so the tip may close a little after the
        // status message.
        QTRY_VERIFY(!tile.bar->isMicStatusPopupOpen());
    }
};

// The test class is declared in this .cpp file, so its moc output has to be included after it for
// the Q_OBJECT code to be built.
QTEST_MAIN(TestPreviewStatusBar)
#include "tst_previewstatusbar.moc"
