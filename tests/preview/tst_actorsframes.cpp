// The actors frames as the class board feeds them: where each tile goes and
// how big it is in every layout, the one-to-one seats, the large class's
// limit, the teacher's gesture rules, and reset closing the floating windows.
#include "clientcontextscope.h"
#include "devicestatusmessage.h"
#include "logcapture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/classcontroller.h"
#include "preview/qypreviewcontrolbar.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/controlbarvariants.h"
#include "devices/devicecontroller.h"
#include "preview/actors1vs1previewframe.h"
#include "preview/actors1vsnpreviewframe.h"
#include "preview/actorsiblpreviewframe.h"
#include "preview/actorslargeclasspreviewframe.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QScreen>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

QString userJson(const QString &id, const QString &role)
{
    const QJsonObject user{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", role}, {"token", "tok"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

// The user ids of the frame's tiles in strip order.
QStringList stripOrder(const Actors1vsNPreviewFrame &frame)
{
    QStringList ids;
    for (QWidget *tile : frame.placedTileWidgets()) {
        PreviewVideoHolder *holder = frame.findVideoHolderByFrame(qobject_cast<PreviewFrame *>(tile));
        ids.append(holder && holder->user() ? holder->userId() : QStringLiteral("?"));
    }
    return ids;
}

QStringList holderOrder(const ActorsPreviewFrame &frame)
{
    QStringList ids;
    for (PreviewVideoHolder *holder : frame.videoHolders()) {
        ids.append(holder->user() ? holder->userId() : QStringLiteral("-"));
    }
    return ids;
}

// A frame whose floating area is a widget of the test, standing in for the
// class board's slide area.
template<class Base>
class AreaFrame : public Base
{
public:
    explicit AreaFrame(QWidget *area)
        : m_area(area)
    {}

protected:
    QWidget *floatArea() const override { return m_area; }

private:
    QWidget *m_area;
};

// A small-class frame's limit of five floating students.
class LimitedFrame : public AreaFrame<Actors1vsNPreviewFrame>
{
public:
    using AreaFrame::AreaFrame;

protected:
    int maxFloatPreviews() const override { return 5; }
};

// Exposes the base tile factory the layouts build on.
class TileFactoryFrame : public ActorsIBLPreviewFrame
{
public:
    using ActorsIBLPreviewFrame::createPreviewFrame;
};

} // namespace

class TestActorsFrames : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;
    QObject m_sources[8];

    ClientContext *context() const { return ClientContext::instance(); }

    // The current user and an ongoing class of the category; the roster is
    // the given student ids.
    void enter(const QString &role, const QString &category, const QStringList &roster = {},
               const QString &myId = QStringLiteral("t1"), int status = ClassEntry::StatusOngoing)
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        context()->setCurrentUser(userJson(myId, role));
        context()->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"%1","status":2})").arg(category));
        QVERIFY(context()->currentClass());
        context()->currentClass()->setStatus(status);
        QList<QVariantMap> students;
        for (const QString &id : roster) {
            students.append(QVariantMap{{"id", id}, {"name", QString(QStringLiteral("N") + id)}});
        }
        UserManager::instance()->setStudentList(students);
    }

    User *member(const QString &id, const QString &role = QStringLiteral("student"))
    {
        return UserManager::instance()->addUser(userJson(id, role));
    }

private slots:
    void initTestCase()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        // 16:9 in the one-to-one and interactive-lesson sections only; the
        // interactive lesson's tiles do not go to the primary view and the
        // one-to-one's are not dragged.
        QVERIFY(m_context->app().writeFile(
            QStringLiteral("profile.ini"),
            R"({"default":{},"1vs1":{"ui":{"preview":{"aspectRatio":"16:9","draggable":"false"}}},)"
            R"("IBL":{"ui":{"preview":{"aspectRatio":"16:9","primaryable":"false"}}}})"));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanupTestCase()
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_context.reset();
    }

    // Where the one-to-many strip puts each tile: the teacher in the middle,
    // the roster's students alternating left and right by numeric id, ids
    // beyond 32 bits in their numeric place.
    void oneToManyStripOrder_data()
    {
        QTest::addColumn<QStringList>("roster");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("five students") << QStringList{"14", "12", "10", "13", "11"}
                                       << QStringList{"t1", "10", "11", "12", "13", "14"}
                                       << QStringList{"14", "12", "10", "t1", "11", "13"};
        QTest::newRow("places follow the whole roster") << QStringList{"3", "5", "7"} << QStringList{"t1", "3", "7"}
                                                        << QStringList{"7", "3", "t1"};
        QTest::newRow("ids beyond 32 bits") << QStringList{"3000000000", "2999999999", "abc"}
                                            << QStringList{"t1", "3000000000", "2999999999", "abc"}
                                            << QStringList{"3000000000", "abc", "t1", "2999999999"};
        QTest::newRow("a newcomer joins the roster") << QStringList{"3"} << QStringList{"t1", "3", "9"}
                                                     << QStringList{"3", "t1", "9"};
    }

    void oneToManyStripOrder()
    {
        QFETCH(QStringList, roster);
        QFETCH(QStringList, tiles);
        QFETCH(QStringList, expected);
        enter(QStringLiteral("teacher"), QStringLiteral("1vsN"), roster);
        Actors1vsNPreviewFrame frame;
        frame.setupLayout();
        QSignalSpy count(&frame, &ActorsPreviewFrame::signal_previewNumChanged);
        int i = 0;
        for (const QString &id : tiles) {
            User *user = member(id, id == QLatin1String("t1") ? QStringLiteral("teacher") : QStringLiteral("student"));
            QVERIFY(frame.addStream(user, &m_sources[i++], VideoHolder::PlayerSource, 3));
        }
        QCOMPARE(stripOrder(frame), expected);
        QCOMPARE(count.last().first().toInt(), tiles.size());
        for (PreviewVideoHolder *holder : frame.videoHolders()) {
            QCOMPARE(holder->previewFrame()->size(), QSize(176, 99));
        }
        QCOMPARE(frame.height(), 99);
        // A newcomer is added to the roster with an empty avatar and mobile.
        QVERIFY(UserManager::instance()->findStudent(tiles.last()));
    }

    // The base order: teacher first, then by numeric id; a holder whose
    // member is gone sorts last.
    void baseOrderTeacherFirst()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("IBL"));
        ActorsIBLPreviewFrame frame;
        frame.setupLayout();
        QVERIFY(frame.addStream(member(QStringLiteral("12")), &m_sources[0], VideoHolder::PlayerSource, 3));
        QVERIFY(frame.addStream(member(QStringLiteral("t2"), QStringLiteral("teacher")), &m_sources[1],
                                VideoHolder::PlayerSource, 3));
        User *nine = member(QStringLiteral("9"));
        PreviewVideoHolder *nineHolder = frame.addStream(nine, &m_sources[2], VideoHolder::PlayerSource, 3);
        QCOMPARE(holderOrder(frame), (QStringList{"t2", "9", "12"}));
        // The same user and types again: the same holder, no new tile.
        QCOMPARE(frame.addStream(nine, &m_sources[2], VideoHolder::PlayerSource, 3), nineHolder);
        QCOMPARE(frame.videoHolders().size(), 3);
        // Another mask of the same user makes a second tile.
        QVERIFY(frame.addStream(nine, &m_sources[3], VideoHolder::PlayerSource, 4) != nineHolder);
        QCOMPARE(frame.videoHolders().size(), 4);
        // Ids beyond 32 bits keep their numeric place.
        QVERIFY(frame.addStream(member(QStringLiteral("3000000000")), &m_sources[5], VideoHolder::PlayerSource, 1));
        QVERIFY(frame.addStream(member(QStringLiteral("2999999999")), &m_sources[6], VideoHolder::PlayerSource, 1));
        QCOMPARE(holderOrder(frame), (QStringList{"t2", "9", "9", "12", "2999999999", "3000000000"}));
        // The teacher leaves the registry: the tile sorts after every other,
        // and, like an empty seat, is the one the next member's stream finds.
        PreviewVideoHolder *teacherHolder = frame.videoHolders().first();
        UserManager::instance()->removeUser(QStringLiteral("t2"));
        QCOMPARE(frame.addStream(member(QStringLiteral("5")), &m_sources[4], VideoHolder::PlayerSource, 3),
                 teacherHolder);
        QCOMPARE(holderOrder(frame), (QStringList{"9", "9", "12", "2999999999", "3000000000", "-"}));
    }

    // Tile and frame sizes of every layout, by class and profile.
    void tileSizes()
    {
        // The base tile: the frame's width, the height by the profile's ratio.
        enter(QStringLiteral("teacher"), QStringLiteral("1vsN"));
        {
            TileFactoryFrame frame;
            frame.setFixedWidth(320);
            std::unique_ptr<PreviewFrame> tile(frame.createPreviewFrame());
            QCOMPARE(tile->size(), QSize(320, 240));
        }
        enter(QStringLiteral("teacher"), QStringLiteral("IBL"));
        {
            TileFactoryFrame frame;
            frame.setFixedWidth(320);
            std::unique_ptr<PreviewFrame> tile(frame.createPreviewFrame());
            QCOMPARE(tile->size(), QSize(320, 180));
        }
        // The interactive lesson: 240 wide by the ratio, 240 x 180 normal and
        // 320 x 240 in full screen whatever the ratio.
        {
            ActorsIBLPreviewFrame frame;
            frame.setupLayout();
            QSignalSpy count(&frame, &ActorsPreviewFrame::signal_previewNumChanged);
            PreviewVideoHolder *holder =
                frame.addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")), &m_sources[0],
                                VideoHolder::PlayerSource, 3);
            QCOMPARE(holder->previewFrame()->size(), QSize(240, 135));
            QCOMPARE(frame.height(), 135);
            QVERIFY(!frame.isHidden());
            frame.showFullScreen();
            QCOMPARE(holder->previewFrame()->size(), QSize(320, 240));
            frame.showNormal();
            QCOMPARE(holder->previewFrame()->size(), QSize(240, 180));
            QCOMPARE(frame.height(), 180);
            frame.removeStream(QStringLiteral("t1"), 3);
            QVERIFY(frame.isHidden());
            QCOMPARE(count.last().first().toInt(), 0);
        }
        // The large class: two tiles share the width, a third is refused.
        enter(QStringLiteral("teacher"), QStringLiteral("largeClass"));
        {
            ActorsLargeClassPreviewFrame frame;
            frame.setupLayout();
            PreviewVideoHolder *student = frame.addStream(member(QStringLiteral("5")), &m_sources[0],
                                                          VideoHolder::PlayerSource, 3);
            PreviewVideoHolder *teacher = frame.addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")),
                                                          &m_sources[1], VideoHolder::PlayerSource, 3);
            QVERIFY(student && teacher);
            QCOMPARE(student->previewFrame()->size(), QSize(160, 240));
            QCOMPARE(teacher->previewFrame()->size(), QSize(160, 240));
            QCOMPARE(frame.height(), 240);
            auto *layout = qobject_cast<QBoxLayout *>(frame.layout());
            QCOMPARE(layout->itemAt(0)->widget(), teacher->previewFrame());
            LogCapture log;
            QVERIFY(!frame.addStream(member(QStringLiteral("6")), &m_sources[2], VideoHolder::PlayerSource, 3));
            QCOMPARE(log.count(QStringLiteral("ActorsLargeClassPreviewFrame::addActorPreview: outof preview num")), 1);
            frame.showNormal();
            QCOMPARE(student->previewFrame()->size(), QSize(120, 180));
        }
        // A student's large-class frame follows its own width.
        enter(QStringLiteral("student"), QStringLiteral("largeClass"), {QStringLiteral("s1")}, QStringLiteral("s1"));
        {
            QWidget host;
            auto *hostLayout = new QVBoxLayout(&host);
            auto *frame = new ActorsLargeClassPreviewFrame;
            frame->setupLayout();
            hostLayout->setContentsMargins(0, 0, 0, 0);
            hostLayout->addWidget(frame);
            PreviewVideoHolder *teacher = frame->addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")),
                                                           &m_sources[0], VideoHolder::PlayerSource, 3);
            host.resize(400, 600);
            host.show();
            QTRY_COMPARE(frame->width(), 400);
            QTRY_COMPARE(teacher->previewFrame()->size(), QSize(400, 300));
        }
    }

    // The one-to-one column: the seats stay, a second student takes over the
    // bottom one, removal ignores the stream types, reset empties both.
    void oneToOneSeats()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("1vs1"), {QStringLiteral("s1")});
        Actors1vs1PreviewFrame frame;
        frame.setupLayout();
        QCOMPARE(frame.width(), 320);
        QCOMPARE(frame.teacherPreviewTile()->size(), QSize(320, 180));
        QSignalSpy count(&frame, &ActorsPreviewFrame::signal_previewNumChanged);

        User *teacher = member(QStringLiteral("t1"), QStringLiteral("teacher"));
        QCOMPARE(frame.addStream(teacher, &m_sources[0], VideoHolder::PlayerSource, 3), frame.teacherSeatHolder());
        QCOMPARE(frame.addStream(member(QStringLiteral("s1")), &m_sources[1], VideoHolder::PlayerSource, 3),
                 frame.studentSeatHolder());
        QCOMPARE(frame.addStream(member(QStringLiteral("s2")), &m_sources[2], VideoHolder::CameraSource, 1),
                 frame.studentSeatHolder());
        PreviewVideoHolder *bottom = frame.studentSeatHolder();
        QCOMPARE(bottom->userId(), QStringLiteral("s2"));
        QCOMPARE(bottom->source(), &m_sources[2]);
        QCOMPARE(bottom->streamTypes(), 1u);
        QCOMPARE(frame.activePreviewFrame(QStringLiteral("s2")), frame.studentPreviewTile());
        QCOMPARE(frame.videoHolders().size(), 2);
        QVERIFY(!frame.moveToPlatform(QStringLiteral("s2"), 1));

        // Audio only, yet the teacher's seat empties.
        frame.removeStream(QStringLiteral("t1"), 2);
        QVERIFY(!frame.teacherSeatHolder()->source());
        QCOMPARE(frame.teacherSeatHolder()->streamTypes(), 0u);
        QVERIFY(frame.teacherPreviewTile()->findChild<QWidget *>(QStringLiteral("seatFrame"))->isVisibleTo(
            frame.teacherPreviewTile()));

        count.clear();
        frame.reset();
        for (PreviewFrame *tile : {frame.teacherPreviewTile(), frame.studentPreviewTile()}) {
            QWidget *seat = tile->findChild<QWidget *>(QStringLiteral("seatFrame"));
            QVERIFY(seat && seat->isVisibleTo(tile));
        }
        QVERIFY(!frame.studentSeatHolder()->source());
        QVERIFY(!count.isEmpty());
        QCOMPARE(count.last().first().toInt(), 2);
    }

    // Hovering from one tile to the other moves the control frame at once;
    // the first tile's pending detach is dropped.
    void oneToOneHoverControlFrame()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("1vs1"), {QStringLiteral("s1")});
        Actors1vs1PreviewFrame frame;
        frame.setupLayout();
        frame.addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")), &m_sources[0],
                        VideoHolder::PlayerSource, 3);
        frame.addStream(member(QStringLiteral("s1")), &m_sources[1], VideoHolder::PlayerSource, 3);
        QyPreviewControlFrame *control = frame.hoverControlFrame();
        emit frame.teacherPreviewTile()->signal_enter(frame.teacherPreviewTile());
        QCOMPARE(control->attachedHolder(), frame.teacherSeatHolder());
        QVERIFY(control->isVisible());
        emit frame.teacherPreviewTile()->signal_left(frame.teacherPreviewTile());
        QCOMPARE(control->pendingDetachHolder(), frame.teacherSeatHolder());
        emit frame.studentPreviewTile()->signal_enter(frame.studentPreviewTile());
        QCOMPARE(control->attachedHolder(), frame.studentSeatHolder());
        QVERIFY(!control->pendingDetachHolder());
        // The hovered tile's own bar handed over to the control frame's bar;
        // the teacher's tile took its own back.
        auto tileBar = [](PreviewFrame *tile) {
            return tile->findChild<SimplePreviewControlBar *>(QStringLiteral("simplePreviewControlBar"));
        };
        QVERIFY(tileBar(frame.teacherPreviewTile()) && !tileBar(frame.teacherPreviewTile())->attachedBar());
        QVERIFY(tileBar(frame.studentPreviewTile()));
        QCOMPARE(tileBar(frame.studentPreviewTile())->attachedBar(), control->controlBar());
        QTest::qWait(120); // past the dropped detach's 50 ms
        QCOMPARE(control->attachedHolder(), frame.studentSeatHolder());
        emit frame.studentPreviewTile()->signal_left(frame.studentPreviewTile());
        QTRY_VERIFY(!control->attachedHolder());
        QVERIFY(!tileBar(frame.studentPreviewTile())->attachedBar());
    }

    // The gesture rules, each stopping the double-click or the drag; a drag
    // that passes them lifts the tile onto the floating area.
    void gestureRules_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("focuses");
        QTest::addColumn<bool>("floats");
        QTest::newRow("ongoing one-to-many") << "1vsN" << "teacher" << 2 << "" << true << true;
        QTest::newRow("waiting class") << "1vsN" << "teacher" << 1 << "" << false << false;
        QTest::newRow("no class") << "1vsN" << "teacher" << 0 << "" << true << false;
        QTest::newRow("student") << "1vsN" << "student" << 2 << "" << true << false;
        QTest::newRow("not primaryable") << "1vsN" << "teacher" << 2 << "primaryable" << false << true;
        QTest::newRow("not draggable") << "1vsN" << "teacher" << 2 << "draggable" << true << false;
        QTest::newRow("large class, forbidden") << "largeClass" << "teacher" << 2 << "forbid" << false << false;
        QTest::newRow("large class, camera on") << "largeClass" << "teacher" << 2 << "" << true << true;
        QTest::newRow("large class, camera off") << "largeClass" << "teacher" << 2 << "cameraOff" << true << false;
    }

    void gestureRules()
    {
        QFETCH(QString, category);
        QFETCH(QString, role);
        QFETCH(int, status);
        QFETCH(QString, setting);
        QFETCH(bool, focuses);
        QFETCH(bool, floats);
        enter(role, category, {QStringLiteral("s1")}, role == QLatin1String("teacher") ? "t1" : "s9", status);
        context()->setConfigParam(QStringLiteral("forbidMaxTeacherVideo"),
                                  setting == QLatin1String("forbid") ? QStringLiteral("true") : QStringLiteral("false"));
        QWidget area;
        area.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        area.show();
        std::unique_ptr<ActorsPreviewFrame> frame;
        if (category == QLatin1String("largeClass")) {
            frame = std::make_unique<AreaFrame<ActorsLargeClassPreviewFrame>>(&area);
        } else {
            frame = std::make_unique<AreaFrame<Actors1vsNPreviewFrame>>(&area);
        }
        frame->setupLayout();
        // Away from the pointer, so that the drop lands on the floating area.
        frame->move(area.geometry().bottomRight() + QPoint(100, 100));
        if (setting == QLatin1String("primaryable") || setting == QLatin1String("draggable")) {
            // The profile is read once: a class whose section switches it off.
            context()->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"%1","status":2})")
                                           .arg(setting == QLatin1String("primaryable") ? "IBL" : "1vs1"));
            context()->currentClass()->setStatus(ClassEntry::StatusOngoing);
        }
        PreviewVideoHolder *holder =
            frame->addStream(member(QStringLiteral("s1")), &m_sources[0], VideoHolder::PlayerSource, 3);
        QVERIFY(holder);
        if (setting == QLatin1String("cameraOff")) {
            context()->classController()->deviceController()->onStreamDeviceStatusUpdated(
                deviceStatusMessage(QStringLiteral("s1"), 1, 2));
        }
        if (status == 0) {
            context()->clearCurrentClass();
        }
        QSignalSpy focus(frame.get(), &ActorsPreviewFrame::signal_focusPreview);
        QSignalSpy toFloat(frame.get(), &ActorsPreviewFrame::signal_changePreviewToFloat);
        emit holder->previewFrame()->signal_doubleClicked(holder->previewFrame());
        QCOMPARE(focus.count(), focuses ? 1 : 0);
        QVERIFY(!frame->isFocusing());

        // The button is already up: the window drops where it stands.
        emit holder->previewFrame()->signal_onDragingStart(holder->previewFrame());
        QCOMPARE(frame->floatFrameCount(), floats ? 1 : 0);
        QCOMPARE(toFloat.count(), floats ? 1 : 0);
        frame->reset();
    }

    // Five students float; a sixth is refused, the teacher always floats.
    void floatingLimit()
    {
        QStringList roster;
        for (int i = 1; i <= 6; ++i) {
            roster.append(QStringLiteral("s%1").arg(i));
        }
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"), roster);
        QWidget area;
        area.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        area.show();
        LimitedFrame frame(&area);
        frame.setupLayout();
        frame.move(area.geometry().bottomRight() + QPoint(100, 100));
        QList<PreviewVideoHolder *> students;
        for (int i = 0; i < 6; ++i) {
            students.append(frame.addStream(member(roster.at(i)), &m_sources[i], VideoHolder::PlayerSource, 3));
        }
        PreviewVideoHolder *teacher = frame.addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")),
                                                      &m_sources[6], VideoHolder::PlayerSource, 3);
        for (int i = 0; i < 5; ++i) {
            emit students.at(i)->previewFrame()->signal_onDragingStart(students.at(i)->previewFrame());
        }
        QCOMPARE(frame.floatFrameCount(), 5);
        emit students.at(5)->previewFrame()->signal_onDragingStart(students.at(5)->previewFrame());
        QCOMPARE(frame.floatFrameCount(), 5);
        QVERIFY(frame.findVideoHolder(QStringLiteral("s6"), 3));
        emit teacher->previewFrame()->signal_onDragingStart(teacher->previewFrame());
        QCOMPARE(frame.floatFrameCount(), 6);
        frame.reset();
    }

    // While the teacher shares the screen nothing goes up, also not a
    // student client's replay; the tip is shown instead.
    void noPlatformWhileSharingTheScreen()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("1vsN"), {QStringLiteral("s1")});
        Actors1vsNPreviewFrame frame;
        frame.setupLayout();
        QVERIFY(frame.addStream(member(QStringLiteral("s1")), &m_sources[0], VideoHolder::PlayerSource, 3));
        context()->classController()->setSharingScreen(true);
        // The tip runs its own loop: close it once it shows.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                dialog->close();
            }
        });
        closer.start(20);
        LogCapture log;
        QVERIFY(!frame.moveToPlatform(QStringLiteral("s1"), 3));
        closer.stop();
        context()->classController()->setSharingScreen(false);
        QCOMPARE(log.countContaining(QStringLiteral("Screen sharing, the podium function suspended.")), 1);
        QCOMPARE(frame.floatFrameCount(), 0);
        QCOMPARE(frame.videoHolders().size(), 1);
    }

    // `reset` closes every floating window, one log line each, and leaves
    // no window or holder behind.
    void resetClosesFloatingWindows()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("1vsN"), {QStringLiteral("s1"), QStringLiteral("s2")});
        Actors1vsNPreviewFrame frame;
        frame.setupLayout();
        for (const QString &id : {QStringLiteral("s1"), QStringLiteral("s2")}) {
            QVERIFY(frame.addStream(member(id), &m_sources[id.right(1).toInt()], VideoHolder::PlayerSource, 3));
        }
        QPointer<FloatPreviewFrame> first = frame.moveToPlatform(QStringLiteral("s1"), 3);
        QPointer<FloatPreviewFrame> second = frame.moveToPlatform(QStringLiteral("s2"), 3);
        QVERIFY(first && second);
        QCOMPARE(frame.videoHolders().size(), 0);
        QPointer<PreviewVideoHolder> floating = first->videoHolder().data();
        LogCapture log;
        frame.reset();
        QCOMPARE(log.count(QStringLiteral("Clean Leaked FloatPreviewFrame")), 2);
        QTRY_VERIFY(!first && !second && !floating);
        QCOMPARE(frame.floatFrameCount(), 0);
    }

    // Removing a stream whose video floats closes its window and frees the
    // holder that waited for it.
    void removedFloatingStreamLeavesNothing()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("1vsN"), {QStringLiteral("s1")});
        Actors1vsNPreviewFrame frame;
        frame.setupLayout();
        QPointer<PreviewVideoHolder> holder =
            frame.addStream(member(QStringLiteral("s1")), &m_sources[0], VideoHolder::PlayerSource, 3);
        QPointer<FloatPreviewFrame> window = frame.moveToPlatform(QStringLiteral("s1"), 3);
        QVERIFY(window && holder);
        QPointer<PreviewVideoHolder> floating = window->videoHolder().data();
        frame.removeStream(QStringLiteral("s1"), 3);
        QTRY_VERIFY(!window && !holder && !floating);
        QCOMPARE(frame.floatFrameCount(), 0);
    }
};

QTEST_MAIN(TestActorsFrames)
#include "tst_actorsframes.moc"
