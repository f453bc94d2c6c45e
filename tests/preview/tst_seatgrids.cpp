// The small-class seat grids as the class board feeds them: where each seat
// sits, which students each page shows and plays, and the small widgets
// around them (page arrows, layout switch, co-hosting column).
#include "mainwindowfixture.h"
#include "reportserverfixture.h"

#include "devices/devicecontroller.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/actorssmallclassmultipagepreviewframe.h"
#include "preview/actorssmallclasspreviewframe.h"
#include "preview/actorssmallclasspreviewframeflexible.h"
#include "preview/actorssmallclasspreviewframestudentflexible.h"
#include "preview/lianmaipreviewcontainer.h"
#include "preview/previewframe.h"
#include "preview/previewpagewidget.h"
#include "preview/seatinfo.h"
#include "preview/smallclasschangelayoutbtn.h"
#include "preview/smallclassframefactory.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QString userJson(const QString &id, const QString &role)
{
    const QJsonObject user{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", role}, {"token", "tok"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

// A player that only records what the frame asks of it.
class RecordingPlayer : public PlayerAdapter
{
public:
    void setStreamUrl(const QString &url, int types) override
    {
        streamUrl = url;
        streamTypes = types;
    }
    void setVideoFrame(QWidget *frame) override { videoFrame = frame; }
    void playStream() override { playing = true; }
    void stopStream() override { playing = false; }
    void pause(bool) override {}
    bool isPlaying() override { return playing; }
    bool isPaused() override { return false; }
    int playStatus() override { return playing ? 1 : 0; }
    void updateVideoGeometry() override {}
    int playedMedia() const { return playMedia; }

    bool playing = false;
};

// The global centre x of a widget.
int centreX(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center()).x();
}

} // namespace

class TestSeatGrids : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_context;

    ClientContext *context() const { return ClientContext::instance(); }

    void enter(const QString &role, const QString &mode, int maxStudents = 0,
               const QString &myId = QStringLiteral("t1"), int lessonType = 0)
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        context()->setCurrentUser(userJson(myId, role));
        context()->setConfigParam(QStringLiteral("smallClassMode"), mode);
        context()->setConfigParam(QStringLiteral("smallClassMaxStudent"),
                                  maxStudents ? QString::number(maxStudents) : QString());
        context()->setCurrentClass(
            QStringLiteral(R"({"id":"S1","category":"smallClass","status":2,"lessonType":%1})").arg(lessonType));
        QVERIFY(context()->currentClass());
    }

    User *member(const QString &id, const QString &role = QStringLiteral("student"))
    {
        return UserManager::instance()->addUser(userJson(id, role));
    }

    QList<User *> students(const QStringList &ids)
    {
        QList<User *> users;
        for (const QString &id : ids) {
            users.append(member(id));
        }
        return users;
    }

    DeviceController *devices() const { return context()->classController()->deviceController(); }

    // A teacher frame with the students of the ids in their seats, every one
    // streaming through a recording player.
    struct Streams
    {
        RecordingPlayer teacher;
        RecordingPlayer students[32];
    };

    void seatEveryone(ActorsPreviewFrame &frame, const QStringList &ids, Streams &streams)
    {
        frame.setStudents(students(ids));
        QVERIFY(frame.addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")), &streams.teacher,
                                VideoHolder::PlayerSource, 3));
        for (int i = 0; i < ids.size(); ++i) {
            QVERIFY(frame.addStream(UserManager::instance()->findUser(ids.at(i)), &streams.students[i],
                                    VideoHolder::PlayerSource, 3));
        }
    }

    static QStringList numbered(int count, int first = 1)
    {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            ids.append(QString::number(first + i));
        }
        return ids;
    }

    // The students whose seat tile the frame shows, in row order, and the
    // number of placeholders shown.
    template<class Frame> static QStringList shownSeats(const Frame &frame, int *placeholdersShown = nullptr)
    {
        QList<QPair<int, QString>> shown;
        for (const SeatInfo *seat : frame.seatRecords()) {
            if (seat->tile->isVisible()) {
                PreviewVideoHolder *holder = frame.findVideoHolderByFrame(seat->tile);
                shown.append({seat->tile->mapToGlobal(QPoint(0, 0)).x(),
                              holder && holder->user() ? holder->userId() : QStringLiteral("?")});
            }
        }
        std::sort(shown.begin(), shown.end());
        QStringList ids;
        for (const auto &entry : shown) {
            ids.append(entry.second);
        }
        if (placeholdersShown) {
            *placeholdersShown = 0;
            for (const SeatInfo *placeholder : frame.placeholderRecords()) {
                *placeholdersShown += placeholder->tile->isVisible() ? 1 : 0;
            }
        }
        return ids;
    }

private slots:
    void initTestCase()
    {
        m_context = std::make_unique<ReportServerFixture>();
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanupTestCase()
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_context.reset();
    }

    // The frame of class mode 4 by role and small-class mode.
    void frameByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("frameClass");
        QTest::newRow("teacher, super") << "teacher"
                                        << "super"
                                        << "ActorsSmallClassMultiPagePreviewFrame";
        QTest::newRow("assistant, super") << "assistant"
                                          << "super"
                                          << "ActorsSmallClassMultiPagePreviewFrame";
        QTest::newRow("teacher") << "teacher"
                                 << "all"
                                 << "ActorsSmallClassPreviewFrameFlexible";
        QTest::newRow("assistant") << "assistant"
                                   << "all"
                                   << "ActorsSmallClassPreviewFrameFlexible";
        QTest::newRow("student, super") << "student"
                                        << "super"
                                        << "ActorsSmallClassPreviewFrameStudentFlexible";
        QTest::newRow("student") << "student"
                                 << "all"
                                 << "ActorsSmallClassPreviewFrameStudentFlexible";
    }

    void frameByRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, mode);
        QFETCH(QString, frameClass);
        enter(role, mode);
        std::unique_ptr<ActorsPreviewFrame> frame(createSmallClassActorsFrame());
        QCOMPARE(QString::fromLatin1(frame->metaObject()->className()), frameClass);
        QCOMPARE(frame->styleSheet(), QStringLiteral("background: rgba(0, 0, 0, 0);"));
    }

    // A page arrow is its image's size, reports each click once and keeps
    // its image when a new one does not load.
    void pageArrow()
    {
        PreviewPageWidget arrow;
        arrow.initButton(true);
        const QSize leftSize = QPixmap(QStringLiteral(":/icon/images/preview/preview_page_left")).size();
        QVERIFY(!leftSize.isEmpty());
        QCOMPARE(arrow.size(), leftSize);
        auto *button = arrow.findChild<QPushButton *>();
        QVERIFY(button);
        QVERIFY(button->styleSheet().contains(QStringLiteral("preview_page_left")));
        QSignalSpy clicks(&arrow, &PreviewPageWidget::signal_pageClick);
        arrow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&arrow));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 2);

        const QString sheet = button->styleSheet();
        arrow.setImage(QStringLiteral(":/no/such/image"));
        QCOMPARE(button->styleSheet(), sheet);
        QCOMPARE(arrow.size(), leftSize);
        const QString bigger = QStringLiteral(":/bkg/images/preview/up_platform");
        arrow.setImage(bigger);
        QCOMPARE(arrow.size(), QPixmap(bigger).size());
        QCOMPARE(button->size(), QPixmap(bigger).size());
        QVERIFY(button->styleSheet().contains(bigger));
    }

    // The switch button names the layout a click switches to.
    void layoutButtonTexts()
    {
        SmallclassChangeLayoutBtn button;
        button.setOfferSixSeat(false);
        QCOMPARE(button.text(), QString());
        button.setup(54, 56);
        // The design's 54 x 56, wider where a language's word needs it.
        QCOMPARE(button.height(), 56);
        QVERIFY(button.width() >= 54);
        QCOMPARE(button.text(), QStringLiteral("6\nStudents"));
        button.setOfferSixSeat(false);
        QCOMPARE(button.text(), QStringLiteral("16\nStudents"));
        QSignalSpy clicks(&button, &SmallclassChangeLayoutBtn::signal_pageClick);
        QTest::mouseClick(button.findChild<QPushButton *>(), Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    // The co-hosting column: one full-width tile per member; a member it
    // already shows keeps her holder and source.
    void coHostingColumn()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"));
        LianMaiPreviewContainer column;
        column.setFixedWidth(200);
        column.setup();
        column.setup();
        QCOMPARE(column.findChildren<QFrame *>(QStringLiteral("lianMaiPreviewContainerFrame")).size(), 1);
        QObject first;
        QObject second;
        User *one = member(QStringLiteral("11"));
        QVERIFY(!column.addStream(nullptr, &first, VideoHolder::PlayerSource, 3));
        QVERIFY(!column.addStream(one, nullptr, VideoHolder::PlayerSource, 3));
        PreviewVideoHolder *holder = column.addStream(one, &first, VideoHolder::PlayerSource, 3);
        QVERIFY(holder && holder->previewFrame());
        QCOMPARE(holder->previewFrame()->height(), 150);
        QCOMPARE(column.addStream(one, &second, VideoHolder::PlayerSource, 3), holder);
        QCOMPARE(holder->source(), &first);
        QVERIFY(column.addStream(member(QStringLiteral("12")), &second, VideoHolder::PlayerSource, 3) != holder);
        QCOMPARE(column.videoHolders().size(), 2);
        column.removeHolder(holder);
        QCOMPARE(column.videoHolders().size(), 1);
        column.clear();
        QVERIFY(column.videoHolders().isEmpty());
    }

    // Seats fill from the teacher outward: 0 to 3 touch the teacher tile,
    // one per row, 12 to 15 are the outermost. A student past the grid's 16
    // seats (a larger configured maximum) gets no tile and no holder.
    void sixteenSeatPlacement()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"), 20);
        ActorsSmallClassPreviewFrame frame;
        frame.setupLayout();
        QStringList ids;
        for (int i = 0; i < 16; ++i) {
            ids.append(QString::number(100 + i));
        }
        frame.setStudents(students(ids));
        QObject sources[18];
        QVERIFY(frame.addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")), &sources[0],
                                VideoHolder::PlayerSource, 3));
        frame.resize(1400, 160);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        PreviewFrame *teacher = frame.teacherPreviewTile();
        QVERIFY(teacher);
        QCOMPARE(teacher->size(), QSize(270, 135));
        const int middle = centreX(teacher);
        auto distance = [&](int seat) { return qAbs(centreX(frame.seatTile(seat)) - middle); };
        for (int seat = 0; seat < 16; ++seat) {
            const bool left = seat % 4 == 0 || seat % 4 == 2;
            QCOMPARE(centreX(frame.seatTile(seat)) < middle, left);
            QCOMPARE(frame.seatTile(seat)->size(), QSize(130, 65));
        }
        for (int seat = 0; seat < 4; ++seat) {
            QCOMPARE(distance(seat), distance(0));
            QCOMPARE(distance(seat + 12), distance(12));
        }
        QVERIFY(distance(0) < distance(4));
        QVERIFY(distance(4) < distance(8));
        QVERIFY(distance(8) < distance(12));
        QVERIFY(frame.seatTile(0)->mapToGlobal(QPoint()).y() < frame.seatTile(2)->mapToGlobal(QPoint()).y());
        QVERIFY(!frame.seatTile(16));

        // Late students fill the grid; one past its 16 seats is refused.
        frame.reset();
        frame.setStudents({});
        for (int i = 0; i < 16; ++i) {
            QVERIFY(frame.addStream(member(QString::number(200 + i)), &sources[1], VideoHolder::PlayerSource, 3));
        }
        const int before = frame.videoHolders().size();
        QVERIFY(!frame.addStream(member(QStringLiteral("216")), &sources[2], VideoHolder::PlayerSource, 3));
        QCOMPARE(frame.videoHolders().size(), before);
    }

    // The six-seat row over its cases: who is shown, how many placeholders
    // keep a short page wide, which arrows show, and what a page turn does.
    void sixSeatRow_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("up");
        QTest::addColumn<int>("pageTurns");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("placeholders");
        QTest::addColumn<bool>("previousArrow");
        QTest::addColumn<bool>("nextArrow");
        QTest::newRow("2 up, 7 in their seats")
            << 9 << QStringList{"8", "9"} << 0 << QStringList{"8", "9", "1", "2", "3", "4"} << 0 << false << true;
        QTest::newRow("the next page is short")
            << 9 << QStringList{"8", "9"} << 1 << QStringList{"8", "9", "5", "6", "7"} << 1 << true << false;
        QTest::newRow("6 up: only the up tiles") << 9 << QStringList{"1", "2", "3", "4", "5", "6"} << 0
                                                 << QStringList{"1", "2", "3", "4", "5", "6"} << 0 << false << false;
        QTest::newRow("7 up: every up tile") << 8 << QStringList{"1", "2", "3", "4", "5", "6", "7"} << 0
                                             << QStringList{"1", "2", "3", "4", "5", "6", "7"} << 0 << false << false;
        QTest::newRow("6 in their seats, no arrow")
            << 6 << QStringList{} << 1 << QStringList{"1", "2", "3", "4", "5", "6"} << 0 << false << false;
    }

    void sixSeatRow()
    {
        QFETCH(int, count);
        QFETCH(QStringList, up);
        QFETCH(int, pageTurns);
        QFETCH(QStringList, shown);
        QFETCH(int, placeholders);
        QFETCH(bool, previousArrow);
        QFETCH(bool, nextArrow);
        enter(QStringLiteral("teacher"), QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        ActorsSmallClassPreviewFrameFlexible frame;
        frame.setupLayout();
        Streams streams;
        seatEveryone(frame, numbered(count), streams);
        for (const QString &id : up) {
            frame.onPreviewToPrimary(frame.findVideoHolder(id, 3));
        }
        frame.resize(1900, 140);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        for (int i = 0; i < pageTurns; ++i) {
            frame.onNextPreviewPageClick();
        }
        int placeholdersShown = -1;
        QTRY_COMPARE(shownSeats(frame, &placeholdersShown), shown);
        QCOMPARE(placeholdersShown, placeholders);
        QTRY_COMPARE(frame.previousPageButton()->isVisible(), previousArrow);
        QTRY_COMPARE(frame.nextPageButton()->isVisible(), nextArrow);
        // The teacher tile leads the row, and every tile has the row's size.
        QVERIFY(frame.teacherPreviewTile()->isVisible());
        for (const SeatInfo *seat : frame.seatRecords()) {
            QVERIFY(seat->tile->x() > frame.teacherPreviewTile()->x() || !seat->tile->isVisible());
            QCOMPARE(seat->tile->size(), QSize(208, 117));
        }
        // Hidden seats play audio only; shown ones everything.
        for (int i = 0; i < count; ++i) {
            const bool visible = shown.contains(QString::number(i + 1));
            QCOMPARE(streams.students[i].playedMedia(), visible ? 3 : 2);
        }
    }

    // Paging: the previous arrow goes back, a page turn gives hidden seats
    // their video again, active <= 6 resets the page, and the next arrow
    // stops at 15 whatever the seat count.
    void sixSeatPaging()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"), 24);
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        ActorsSmallClassPreviewFrameFlexible frame;
        frame.setupLayout();
        Streams streams;
        seatEveryone(frame, numbered(23), streams);
        frame.onPreviewToPrimary(frame.findVideoHolder(QStringLiteral("23"), 3));
        frame.resize(1900, 140);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_COMPARE(shownSeats(frame), (QStringList{"23", "1", "2", "3", "4", "5"}));
        QCOMPARE(streams.students[6].playedMedia(), 2);
        QTest::mouseClick(frame.nextPageButton()->findChild<QPushButton *>(), Qt::LeftButton);
        QTRY_COMPARE(shownSeats(frame), (QStringList{"23", "6", "7", "8", "9", "10"}));
        QCOMPARE(streams.students[6].playedMedia(), 3);
        QCOMPARE(streams.students[0].playedMedia(), 2);
        QTest::mouseClick(frame.previousPageButton()->findChild<QPushButton *>(), Qt::LeftButton);
        QTRY_COMPARE(shownSeats(frame), (QStringList{"23", "1", "2", "3", "4", "5"}));
        frame.onNextPreviewPageClick();
        frame.onNextPreviewPageClick();
        frame.onNextPreviewPageClick();
        QCOMPARE(frame.pageStartIndex(), 15);
        QTRY_COMPARE(shownSeats(frame), (QStringList{"23", "16", "17", "18", "19", "20"}));
        QTRY_VERIFY(frame.nextPageButton()->isVisible());
        frame.onNextPreviewPageClick();
        QCOMPARE(frame.pageStartIndex(), 15);

        // Down to 6 active: the page starts again at 0.
        for (int i = 1; i <= 17; ++i) {
            frame.removeStream(QString::number(i), 3);
        }
        QCOMPARE(frame.pageStartIndex(), 0);
        QTRY_COMPARE(shownSeats(frame), (QStringList{"23", "18", "19", "20", "21", "22"}));
        QTRY_VERIFY(!frame.nextPageButton()->isVisible());
    }

    // A student taken up is unmuted; back in her seat she gets the mute
    // state she had, unless she was muted while up.
    void muteStateAcrossUp()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"));
        ActorsSmallClassPreviewFrameFlexible frame;
        frame.setupLayout();
        Streams streams;
        seatEveryone(frame, numbered(3), streams);
        devices()->setAudioMuted(true, QStringLiteral("1"));
        devices()->setAudioMuted(false, QStringLiteral("2"));
        devices()->setAudioMuted(false, QStringLiteral("3"));
        for (const QString id : {"1", "2", "3"}) {
            frame.onPreviewToPrimary(frame.findVideoHolder(id, 3));
            QVERIFY(!devices()->isAudioMuted(id));
        }
        devices()->setAudioMuted(true, QStringLiteral("3"));
        for (const QString id : {"1", "2", "3"}) {
            frame.onPreviewFromPrimary(frame.findVideoHolder(id, 3));
        }
        QVERIFY(devices()->isAudioMuted(QStringLiteral("1")));
        QVERIFY(!devices()->isAudioMuted(QStringLiteral("2")));
        QVERIFY(devices()->isAudioMuted(QStringLiteral("3")));
    }

    // The switch button hides while anyone is up and comes back with the
    // last one; a stream that goes hides its seat in the row but leaves the
    // empty seat in the grid; a late student takes the first free seat and
    // frees it again.
    void seatsComeAndGo()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        ActorsSmallClassPreviewFrameFlexible frame;
        frame.setupLayout();
        Streams streams;
        seatEveryone(frame, numbered(4), streams);
        frame.resize(1900, 300);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        SmallclassChangeLayoutBtn *button = frame.changeLayoutButton();
        QVERIFY(button->isVisible());
        PreviewVideoHolder *one = frame.findVideoHolder(QStringLiteral("1"), 3);
        PreviewVideoHolder *two = frame.findVideoHolder(QStringLiteral("2"), 3);
        frame.onPreviewToPrimary(one);
        QVERIFY(!button->isVisible());
        frame.onPreviewToPrimary(two);
        frame.onPreviewFromPrimary(one);
        QVERIFY(!button->isVisible());
        frame.onPreviewFromPrimary(two);
        QVERIFY(button->isVisible());

        PreviewFrame *threeTile = frame.findVideoHolder(QStringLiteral("3"), 3)->previewFrame();
        frame.removeStream(QStringLiteral("3"), 3);
        QTRY_VERIFY(!threeTile->isVisible());
        frame.changeSeatlayout(true);
        QCOMPARE(frame.layoutModeValue(), int(ActorsSmallClassPreviewFrameFlexible::SixteenSeats));
        QTRY_VERIFY(threeTile->isVisible());
        QVERIFY(threeTile->findChild<QFrame *>(QStringLiteral("seatFrame"))->isVisible());
        PreviewFrame *fourTile = frame.findVideoHolder(QStringLiteral("4"), 3)->previewFrame();
        frame.removeStream(QStringLiteral("4"), 3);
        QTRY_VERIFY(fourTile->isVisible());

        // Late students: the first free seat, freed again when they go.
        auto assignedCount = [&] {
            int n = 0;
            for (const SeatInfo *seat : frame.seatRecords()) {
                n += seat->assigned ? 1 : 0;
            }
            return n;
        };
        QCOMPARE(assignedCount(), 4);
        RecordingPlayer late;
        PreviewVideoHolder *newcomer =
            frame.addStream(member(QStringLiteral("50")), &late, VideoHolder::PlayerSource, 3);
        QVERIFY(newcomer);
        QCOMPARE(assignedCount(), 5);
        QVERIFY(UserManager::instance()->findStudent(QStringLiteral("50")));
        frame.removeStream(QStringLiteral("50"), 3);
        QCOMPARE(assignedCount(), 4);
        QVERIFY(!frame.findVideoHolder(QStringLiteral("50"), 3));
        // The next newcomer takes a free seat, and no tile has two holders.
        PreviewVideoHolder *next = frame.addStream(member(QStringLiteral("51")), &late, VideoHolder::PlayerSource, 3);
        QVERIFY(next && next->previewFrame());
        QCOMPARE(assignedCount(), 5);
        QSet<PreviewFrame *> tiles;
        for (PreviewVideoHolder *holder : frame.videoHolders()) {
            QVERIFY(!tiles.contains(holder->previewFrame()));
            tiles.insert(holder->previewFrame());
        }
        // A student of the roster keeps her seat after leaving.
        frame.removeStream(QStringLiteral("1"), 3);
        QCOMPARE(assignedCount(), 5);
    }

    // The sixteen-seat grid orders the taken seats by id as text and fills
    // from the teacher outward.
    void sixteenSeatOrder()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        ActorsSmallClassPreviewFrameFlexible frame;
        frame.setupLayout();
        frame.setStudents(students({QStringLiteral("9"), QStringLiteral("12"), QStringLiteral("100")}));
        frame.changeSeatlayout(true);
        frame.resize(1900, 300);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const QList<SeatInfo *> &seats = frame.seatRecords();
        QCOMPARE(seats.size(), 16);
        QCOMPARE(seats.at(0)->userId, QStringLiteral("100"));
        QCOMPARE(seats.at(1)->userId, QStringLiteral("12"));
        QCOMPARE(seats.at(2)->userId, QStringLiteral("9"));
        for (int i = 3; i < 16; ++i) {
            QVERIFY(seats.at(i)->userId.isEmpty());
        }
        const int middle = centreX(frame.teacherPreviewTile());
        auto distance = [&](int seat) { return qAbs(centreX(seats.at(seat)->tile) - middle); };
        QTRY_VERIFY(seats.at(15)->tile->isVisible());
        for (int seat = 0; seat < 16; ++seat) {
            QCOMPARE(centreX(seats.at(seat)->tile) < middle, seat % 2 == 0);
            QCOMPARE(distance(seat % 4), distance(0));
            QCOMPARE(distance(12 + seat % 4), distance(12));
        }
        QVERIFY(distance(0) < distance(4));
        QVERIFY(distance(8) < distance(12));
        QVERIFY(seats.at(0)->tile->mapToGlobal(QPoint()).y() < seats.at(2)->tile->mapToGlobal(QPoint()).y());
    }

    // The layout switch: a cancel changes and reports nothing; a confirmed
    // switch flips the layout, renames the button, saves "smallClassLayout"
    // and reports "layout_change"; the saved choice starts the next class in
    // the sixteen-seat grid, and that start reports too.
    void layoutSwitch()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        m_context->takeRequests();
        auto layoutReports = [&] {
            QStringList values;
            for (const HttpFakeRequest &request : m_context->takeRequests()) {
                if (queryValue(request, "subopt") == QLatin1String("layout_change")) {
                    values.append(queryValue(request, "tolayout"));
                }
            }
            return values;
        };
        // The confirmation is a modal dialog of the main window.
        MainWindowFixture windows;
        auto frame = std::make_unique<ActorsSmallClassPreviewFrameFlexible>();
        frame->setupLayout();
        // The tab shows from the set-up on, before any seat is built, and
        // names the other layout from its first frame.
        SmallclassChangeLayoutBtn *button = frame->changeLayoutButton();
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("16\nStudents"));
        frame->setStudents(students(numbered(3)));
        QCOMPARE(layoutReports(), QStringList{"5"});
        QCOMPARE(button->text(), QStringLiteral("16\nStudents"));
        {
            DialogAnswerer cancel(false);
            QTest::mouseClick(button->findChild<QPushButton *>(), Qt::LeftButton);
            QCOMPARE(cancel.texts, QStringList{UiResourceManager::instance()->getString("changelayouttip")});
        }
        QCOMPARE(frame->layoutModeValue(), int(ActorsSmallClassPreviewFrameFlexible::SixSeats));
        QCOMPARE(context()->localData(QStringLiteral("smallClassLayout")), QStringLiteral("1"));
        QCOMPARE(layoutReports(), QStringList{});
        {
            DialogAnswerer ok(true);
            QTest::mouseClick(button->findChild<QPushButton *>(), Qt::LeftButton);
            QCOMPARE(ok.texts.size(), 1);
        }
        QCOMPARE(frame->layoutModeValue(), int(ActorsSmallClassPreviewFrameFlexible::SixteenSeats));
        QCOMPARE(button->text(), QStringLiteral("6\nStudents"));
        QCOMPARE(layoutReports(), QStringList{"16"});
        // Back to six seats asks nothing.
        {
            DialogAnswerer none(true);
            QTest::mouseClick(button->findChild<QPushButton *>(), Qt::LeftButton);
            QVERIFY(none.texts.isEmpty());
        }
        QCOMPARE(frame->layoutModeValue(), int(ActorsSmallClassPreviewFrameFlexible::SixSeats));
        QCOMPARE(layoutReports(), QStringList{"5"});
        {
            DialogAnswerer ok(true);
            QTest::mouseClick(button->findChild<QPushButton *>(), Qt::LeftButton);
        }
        QCOMPARE(layoutReports(), QStringList{"16"});
        frame.reset();

        // What was saved is what the next class reads back from disk.
        context()->setLocalData(QStringLiteral("smallClassLayout"), QString());
        QVERIFY(context()->loadLocalData());
        QCOMPARE(context()->localData(QStringLiteral("smallClassLayout")), QStringLiteral("0"));
        ActorsSmallClassPreviewFrameFlexible next;
        next.setupLayout();
        QCOMPARE(next.layoutModeValue(), int(ActorsSmallClassPreviewFrameFlexible::SixteenSeats));
        QCOMPARE(next.changeLayoutButton()->text(), QStringLiteral("6\nStudents"));
        next.setStudents(students(numbered(2)));
        QCOMPARE(layoutReports(), QStringList{"16"});
        QCOMPARE(next.changeLayoutButton()->text(), QStringLiteral("6\nStudents"));
    }

    // The class ends while the switch's question is open: the frame and its
    // dialog go, and nothing of the frame is touched after the answer.
    void layoutSwitchFrameGoneWhileAsking()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        MainWindowFixture windows;
        auto frame = std::make_unique<ActorsSmallClassPreviewFrameFlexible>();
        frame->setupLayout();
        frame->setStudents(students(numbered(3)));
        m_context->takeRequests();
        QPushButton *button = frame->changeLayoutButton()->findChild<QPushButton *>();
        bool asked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<ConfirmDialog *>(widget) && widget->isVisible()) {
                    poll.stop();
                    asked = true;
                    frame.reset();
                    return;
                }
            }
        });
        poll.start(10);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(asked);
        QVERIFY(!frame);
        QCOMPARE(context()->localData(QStringLiteral("smallClassLayout")), QStringLiteral("1"));
        for (const HttpFakeRequest &request : m_context->takeRequests()) {
            QVERIFY(queryValue(request, "subopt") != QLatin1String("layout_change"));
        }
    }

    // A student's row: teacher, own tile, the up tiles, then up to 5 in
    // their seats (6 while her own video is up); the page starts after her
    // own seat, or at it in an experience lesson.
    void studentRow_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lessonType");
        QTest::addColumn<QStringList>("up");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("nextArrow");
        QTest::newRow("9, normal lesson")
            << 9 << 0 << QStringList{} << QStringList{"5", "1", "2", "3", "4", "6"} << true;
        QTest::newRow("6, normal lesson")
            << 6 << 0 << QStringList{} << QStringList{"5", "1", "2", "3", "4", "6"} << false;
        QTest::newRow("6, experience lesson: own seat takes a place")
            << 6 << 2 << QStringList{} << QStringList{"5", "1", "2", "3", "4"} << false;
        QTest::newRow("two up") << 9 << 0 << QStringList{"8", "9"} << QStringList{"5", "8", "9", "1", "2", "3"} << true;
        // Her own up seat is one of the up tiles: the extra place is hers.
        QTest::newRow("own video up: six places")
            << 9 << 0 << QStringList{"5"} << QStringList{"5", "1", "2", "3", "4", "6"} << true;
    }

    void studentRow()
    {
        QFETCH(int, count);
        QFETCH(int, lessonType);
        QFETCH(QStringList, up);
        QFETCH(QStringList, shown);
        QFETCH(bool, nextArrow);
        enter(QStringLiteral("student"), QStringLiteral("all"), 0, QStringLiteral("5"), lessonType);
        ActorsSmallClassPreviewFrameStudentFlexible frame;
        frame.setupLayout();
        Streams streams;
        seatEveryone(frame, numbered(count), streams);
        for (const QString &id : up) {
            frame.onPreviewToPrimary(frame.findVideoHolder(id, 3));
        }
        frame.resize(1900, 140);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_COMPARE(shownSeats(frame), shown);
        QCOMPARE(frame.ownPreviewTile(), frame.findVideoHolder(QStringLiteral("5"), 3)->previewFrame());
        QVERIFY(centreX(frame.teacherPreviewTile()) < centreX(frame.ownPreviewTile()));
        QTRY_COMPARE(frame.nextPageButton()->isVisible(), nextArrow);
        QVERIFY(!frame.previousPageButton()->isVisible());
    }

    // The students sit in the order their streams came in: a seated student
    // never moves when another arrives, whatever the newcomer's id, and one
    // whose stream comes back takes the first empty place (so a new entry
    // may show another order, as the seats are kept). For the teacher and for
    // a student, whose own seat leads. "-id" is a stream that goes.
    void seatsKeepTheOrderOfArrival_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("teacher, in id order")
            << "teacher" << QStringList{"8001", "8002", "8003"} << QStringList{"8001", "8002"}
            << QStringList{"8001", "8002", "8003"};
        QTest::newRow("teacher, the lowest id last")
            << "teacher" << QStringList{"8003", "8002", "8001"} << QStringList{"8003", "8002"}
            << QStringList{"8003", "8002", "8001"};
        QTest::newRow("teacher, one back after the others")
            << "teacher" << QStringList{"8002", "8001", "8003", "-8002", "8002"} << QStringList{"8001", "8003"}
            << QStringList{"8001", "8003", "8002"};
        QTest::newRow("student, in id order")
            << "student" << QStringList{"8004", "8001", "8002", "8003"} << QStringList{"8004", "8001", "8002"}
            << QStringList{"8004", "8001", "8002", "8003"};
        QTest::newRow("student, the lowest id after hers")
            << "student" << QStringList{"8003", "8002", "8004", "8001"} << QStringList{"8004", "8003", "8002"}
            << QStringList{"8004", "8003", "8002", "8001"};
    }

    void seatsKeepTheOrderOfArrival()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, events);
        QFETCH(QStringList, before);
        QFETCH(QStringList, shown);
        const bool teacher = role == QLatin1String("teacher");
        enter(role, QStringLiteral("all"), 0, teacher ? QStringLiteral("t1") : QStringLiteral("8004"));
        std::unique_ptr<ActorsPreviewFrame> frame;
        if (teacher) {
            context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
            frame = std::make_unique<ActorsSmallClassPreviewFrameFlexible>();
        } else {
            frame = std::make_unique<ActorsSmallClassPreviewFrameStudentFlexible>();
        }
        frame->setupLayout();
        // The roster in the order the server listed it, which is none in
        // particular.
        QStringList roster;
        for (const QString &event : events) {
            if (!event.startsWith(QLatin1Char('-')) && !roster.contains(event)) {
                roster.prepend(event);
            }
        }
        frame->setStudents(students(roster));
        Streams streams;
        QVERIFY(frame->addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")), &streams.teacher,
                                 VideoHolder::PlayerSource, 3));
        frame->resize(1900, 140);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        const auto seatsShown = [&] {
            // Where the row's layouts place the tiles, once they handled what
            // the last change asked of them (nested layouts, a round each).
            for (int round = 0; round < 4; ++round) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
            return teacher ? shownSeats(static_cast<ActorsSmallClassPreviewFrameFlexible &>(*frame))
                           : shownSeats(static_cast<ActorsSmallClassPreviewFrameStudentFlexible &>(*frame));
        };
        for (int i = 0; i < events.size(); ++i) {
            const QString &event = events.at(i);
            if (i == events.size() - 1) {
                QTRY_COMPARE(seatsShown(), before);
            }
            if (event.startsWith(QLatin1Char('-'))) {
                frame->removeStream(event.mid(1), 3);
            } else {
                QVERIFY(frame->addStream(UserManager::instance()->findUser(event),
                                         &streams.students[roster.indexOf(event)], VideoHolder::PlayerSource, 3));
            }
        }
        QTRY_COMPARE(seatsShown(), shown);
    }

    // With more students up than places, the one moved up last is left out.
    void studentRowNewestUpLeftOut()
    {
        enter(QStringLiteral("student"), QStringLiteral("all"), 0, QStringLiteral("5"));
        ActorsSmallClassPreviewFrameStudentFlexible frame;
        frame.setupLayout();
        Streams streams;
        seatEveryone(frame, numbered(9), streams);
        for (const QString id : {"9", "8", "7", "6", "4", "1"}) {
            m_context->clock().advance(1000);
            frame.onPreviewToPrimary(frame.findVideoHolder(id, 3));
        }
        frame.resize(1900, 140);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_COMPARE(shownSeats(frame), (QStringList{"5", "9", "8", "7", "6", "4"}));
        QCOMPARE(streams.students[0].playedMedia(), 2);
    }

    // A late student's holder goes completely when she leaves; students of
    // the roster keep theirs as empty seats. Resetting while the arrows are
    // being placed is safe.
    void studentRowLateStudent()
    {
        enter(QStringLiteral("student"), QStringLiteral("all"), 0, QStringLiteral("5"));
        ActorsSmallClassPreviewFrameStudentFlexible frame;
        frame.setupLayout();
        Streams streams;
        seatEveryone(frame, numbered(9), streams);
        const int before = frame.videoHolders().size();
        RecordingPlayer late;
        QVERIFY(frame.addStream(member(QStringLiteral("70")), &late, VideoHolder::PlayerSource, 3));
        QCOMPARE(frame.videoHolders().size(), before + 1);
        frame.removeStream(QStringLiteral("70"), 3);
        QCOMPARE(frame.videoHolders().size(), before);
        QVERIFY(!frame.findVideoHolder(QStringLiteral("70"), 3));
        frame.removeStream(QStringLiteral("2"), 3);
        QCOMPARE(frame.videoHolders().size(), before);

        frame.show();
        frame.removeStream(QStringLiteral("3"), 3);
        QTimer::singleShot(1, &frame, [&frame] { frame.reset(); });
        QTRY_VERIFY(frame.seatRecords().isEmpty());
        QVERIFY(!frame.nextPageButton()->isVisible());
    }

    // A "super" class of 20: page 0 shows the 16 lowest ids, page 1 the
    // other 4; a student off the page keeps her holder but loses her tile and
    // her player stops, and her page gives her a tile and playback again.
    void multiPagePages()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("super"));
        ActorsSmallClassMultiPagePreviewFrame frame;
        frame.setupLayout();
        QStringList ids;
        for (int i = 20; i >= 1; --i) {
            ids.append(QString::number(i * 3));
        }
        // The teacher's stream came first: her holder must not take a seat.
        RecordingPlayer teacherPlayer;
        QVERIFY(frame.addStream(member(QStringLiteral("t1"), QStringLiteral("teacher")), &teacherPlayer,
                                VideoHolder::PlayerSource, 3));
        frame.setStudents(students(ids));
        QCOMPARE(frame.seatRecordCount(), 32);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(frame.seatUserId(i), QString::number((i + 1) * 3));
        }
        RecordingPlayer players[20];
        for (int i = 0; i < 20; ++i) {
            const QString id = QString::number((i + 1) * 3);
            PreviewVideoHolder *holder =
                frame.addStream(UserManager::instance()->findUser(id), &players[i], VideoHolder::PlayerSource, 3);
            QVERIFY(holder);
            QCOMPARE(holder->previewFrame() != nullptr, i < 16);
            QCOMPARE(players[i].playing, i < 16);
        }
        frame.resize(1400, 170);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_VERIFY(frame.nextPageButton()->isVisible());
        QVERIFY(!frame.previousPageButton()->isVisible());
        const QList<PreviewFrame *> tiles = frame.seatTileList();
        auto holderOn = [&](PreviewFrame *tile) { return frame.findVideoHolderByFrame(tile); };
        QCOMPARE(holderOn(tiles.at(0))->userId(), QStringLiteral("3"));
        QCOMPARE(holderOn(tiles.at(15))->userId(), QStringLiteral("48"));

        QTest::mouseClick(frame.nextPageButton()->findChild<QPushButton *>(), Qt::LeftButton);
        QCOMPARE(frame.currentPage(), 1);
        QVERIFY(frame.previousPageButton()->isVisible());
        QVERIFY(!frame.nextPageButton()->isVisible());
        for (int i = 0; i < 20; ++i) {
            PreviewVideoHolder *holder = frame.findVideoHolder(QString::number((i + 1) * 3), 3);
            QVERIFY(holder);
            QCOMPARE(holder->previewFrame() != nullptr, i >= 16);
            QCOMPARE(players[i].playing, i >= 16);
        }
        QCOMPARE(holderOn(tiles.at(0))->userId(), QStringLiteral("51"));
        QCOMPARE(holderOn(tiles.at(3))->userId(), QStringLiteral("60"));
        QVERIFY(!holderOn(tiles.at(4)));

        QTest::mouseClick(frame.previousPageButton()->findChild<QPushButton *>(), Qt::LeftButton);
        QCOMPARE(frame.currentPage(), 0);
        QVERIFY(players[0].playing);
        QVERIFY(!players[19].playing);
        QCOMPARE(holderOn(tiles.at(0))->userId(), QStringLiteral("3"));

        // A late student's record comes after every record made at set-up.
        RecordingPlayer late;
        QVERIFY(frame.addStream(member(QStringLiteral("1")), &late, VideoHolder::PlayerSource, 3));
        QCOMPARE(frame.seatIndexOf(QStringLiteral("1")), 32);
    }

    // The tiles take the policy's sizes on the layout timer, not at once.
    void multiPageSizesWait()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("super"));
        ActorsSmallClassMultiPagePreviewFrame frame;
        frame.setupLayout();
        frame.setStudents(students({QStringLiteral("5")}));
        frame.show();
        QTRY_COMPARE(frame.teacherPreviewTile()->size(), QSize(288, 162));
        QElapsedTimer clock;
        clock.start();
        frame.setTileHeight(0, 184);
        QCOMPARE(frame.teacherPreviewTile()->size(), QSize(288, 162));
        QTRY_COMPARE(frame.teacherPreviewTile()->size(), QSize(327, 184));
        QVERIFY(clock.elapsed() >= 450);
        QCOMPARE(frame.seatTileList().first()->size(), QSize(160, 90));
        QCOMPARE(frame.height(), 184);
    }
};

QTEST_MAIN(TestSeatGrids)
#include "tst_seatgrids.moc"
