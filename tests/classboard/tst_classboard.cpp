// The class board of each role on a real classroom page: its set-up per role
// and class mode, joining a class in each status, the streams a peer
// announces over the rtc service's stand-in, leaving in both shapes, reset
// and the masks with their titles.
#include "clientcontextscope.h"
#include "logcapture.h"
#include "rtcservicescope.h"
#include "sanitizerslowdown.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classboard.h"
#include "classboard/classboardcontentlayoutpolicy.h"
#include "model/classcontroller.h"
#include "classboard/student/studentclassboard.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/usermanager.h"
#include "classroom/classroompage.h"
#include "classroom/cobaltplugincontext.h"
#include "classroom/qy/qyclassboardheaderbar.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "im/defaultimsession.h"
#include "widgets/uiresourcemanager.h"
#include "preview/actorspreviewframe.h"
#include "preview/floatpreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "model/classruntimeinfo.h"
#include "model/user.h"
#include "model/userstate.h"
#include "obsrecorderwindow.h"
#include "recording/recorders/recordadapter.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "tools/rewards/classrewardplayer.h"
#include "tools/rewards/previewrewardplayer.h"
#include "tools/qrcode/qrcodedisplaydialog.h"
#include "widgets/toasttipmanager.h"
#include "stream/streamsession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QLayout>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Both places of the id are filled in one pass, so userJson("teacher", "t1") gives the name "Name
// t1". The values are pasted in without escaping and must hold no quotes or backslashes.
QString userJson(const QString &role, const QString &id)
{
    return QStringLiteral(R"({"id":"%1","name":"Name %1","type":"%2","token":"t"})").arg(id, role);
}

// The status is given as the client counts it, so 2 for an ongoing class is written as 1. Building
// the text through QJsonObject escapes the title, which lets a test pass whatever title it needs.
QString classJson(const QString &category, int status, const QString &title = QStringLiteral("Algebra"))
{
    QJsonObject object{{"id", "L100"},
                       {"category", category},
                       // The server's codes run one below the client's statuses.
                       {"status", status - 1},
                       {"title", title},
                       {"teacherId", "t1"},
                       {"teacher_name", "Teacher"},
                       {"startTime", "2026-12-12 09:00:00"},
                       {"endTime", "2026-12-12 09:45:00"}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Builds the message a peer's stream is announced, changed or removed with. In the tests below
// play mode 1 puts the stream into the core video and 2 into a seat of the strip. The service key
// is left out when the argument is empty, and the board accepts such messages too.
QString streamMessage(const QString &actorId, const QString &actorType, const QString &url, int type, int playMode,
                      const QString &service = QString())
{
    QJsonObject object;
    object.insert(QStringLiteral("roomId"), QStringLiteral("L100"));
    object.insert(QStringLiteral("actorId"), actorId);
    object.insert(QStringLiteral("actorName"), QString(QStringLiteral("Peer ") + actorId));
    object.insert(QStringLiteral("actorType"), actorType);
    object.insert(QStringLiteral("streamUrl"), url);
    object.insert(QStringLiteral("streamType"), type);
    object.insert(QStringLiteral("playMode"), playMode);
    if (!service.isEmpty()) {
        object.insert(QStringLiteral("streamService"), service);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reads the board's capture sizes, which only the board and its role boards
// call, through pointers to its members; never made.
struct CaptureProbe : ClassBoard
{
    // Naming the member through CaptureProbe satisfies the access check for a protected member,
    // yet the pointer has ClassBoard's own type and can be applied to a real board. A virtual
    // member still reaches the override of the board's role.
    static QSize camera(ClassBoard *board) { return (board->*(&CaptureProbe::cameraCaptureResolution))(); }
    static QSize preview(ClassBoard *board, QSize widget)
    {
        return (board->*(&CaptureProbe::previewCaptureResolution))(widget);
    }
    static QSize screen(ClassBoard *board) { return (board->*(&CaptureProbe::screenCaptureResolution))(); }
    static void cameraParameters(ClassBoard *board, bool large)
    {
        (board->*(&CaptureProbe::setCameraCaptureParameters))(large);
    }
};

// Calls back each time a device test window shows, as the show happens.
class DeviceTestWatch : public QObject
{
public:
    // Installed on the application object, the filter sees the events of widgets that do not exist
    // yet. QObject's destructor takes it out again, so a watch on the stack ends with its test.
    explicit DeviceTestWatch(std::function<void()> onShown)
        : m_onShown(std::move(onShown))
    {
        qApp->installEventFilter(this);
    }

protected:
    // The callback runs before the window has handled its own show event, so it must not close or
    // delete the window directly; a caller defers that with a timer. Returning false lets the
    // event go on to the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            watched->objectName() == QLatin1String("deviceTestDialog")) {
            m_onShown();
        }
        return false;
    }

private:
    std::function<void()> m_onShown;
};

// The second field of statm is the number of resident pages, counted here as 4096 bytes each: 1200
// pages give 4915200 bytes. Where the file cannot be opened the result is 0.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

} // namespace

// Each test gets a fresh context, IM session and rtc service from init(), then usually calls
// enterPage() to build the board and joinIm() to start the class. The signals of the IM and stream
// sessions are emitted by hand, in place of a server and other participants. A failing QVERIFY
// inside enterPage() returns from that helper only, which is why tests ask currentTestFailed()
// after it and stop before using a board that may be null.
class TestClassBoard : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // A classroom page for the role and class; the board is its board.
    void enterPage(const QString &role, const QString &category, int status,
                   const QString &title = QStringLiteral("Algebra"))
    {
        // The teacher takes the id "t1", which classJson() names as the class's teacher; the other
        // roles share "s1". The user has to be known before the class is set and the page builds
        // the board for that role.
        context()->setCurrentUser(userJson(role, role == QLatin1String("teacher") ? "t1" : "s1"));
        context()->setCurrentClass(classJson(category, status, title));
        QVERIFY(context()->currentClass());
        // The devices count as tested: no modal test on entering.
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        m_board = m_page->classBoard();
        QVERIFY(m_board);
    }

    // The IM room was joined; the board reads the class status.
    void joinIm(const QString &roomId = QStringLiteral("L100"))
    {
        // Emitting the session's own signal stands in for the server's answer. The board handles
        // it within this call, so tests can check signal_ready on the next line, while entering
        // the stream room follows later from the event loop.
        emit DefaultImSession::instance()->signal_joined(roomId);
    }

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    // The page owns the board. The QPointer turns null when the page goes, which
    // deviceTestOutlivedByItsBoard() relies on.
    QPointer<ClassBoard> m_board;

private slots:
    // The context comes first, since the IM session and the rtc scope are made on top of it. The
    // last check makes sure the rtc scope supplied a stream session, which the tests use without
    // asking again.
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        QVERIFY(StreamSession::current());
    }

    // Taken down in the reverse order of init(): the page and its board still use the stream
    // session and the context while they are destroyed.
    void cleanup()
    {
        m_page.reset();
        m_rtc.reset();
        m_scope.reset();
    }

    void setupPerRoleAndMode_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("coreInRow");
        // One-to-one, large classes and interactive lessons show the videos
        // in the page's side frame, the others in a row of the board.
        QTest::addColumn<bool>("actorsInRow");
        // The policies are compared as text with the class name from the meta-object, so these
        // strings must be spelled exactly as the classes are.
        QTest::newRow("teacher one-to-one") << "teacher" << "1vs1" << "FixedApsect4x3ClassBoardContentLayoutPolicy" << true << false;
        QTest::newRow("student one-to-one") << "student" << "1vs1" << "FixedApsect4x3ClassBoardContentLayoutPolicy" << true << false;
        QTest::newRow("teacher one-to-many") << "teacher" << "1vsN" << "FixedApsectSmallGroupClassBoardContentLayoutPolicy" << false << true;
        QTest::newRow("teacher large class") << "teacher" << "largeClass" << "FixedApsect4x3ClassBoardContentLayoutPolicy" << true << false;
        QTest::newRow("student large class") << "student" << "largeClass" << "FixedApsect4x3ClassBoardContentLayoutPolicy" << false << false;
        QTest::newRow("assistant small class") << "assistant" << "smallClass" << "FixedApsectSmallGroupClassBoardContentLayoutPolicy" << false << true;
        QTest::newRow("student interactive lesson") << "student" << "IBL" << "FitAspectClassBoardContentLayoutPolicy" << false << false;
    }

    void setupPerRoleAndMode()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(QString, policy);
        QFETCH(bool, coreInRow);
        QFETCH(bool, actorsInRow);
        enterPage(role, category, 1);
        // enterPage() cannot end this function when one of its checks fails, so the result is
        // asked for here.
        if (QTest::currentTestFailed()) {
            return;
        }
        // Only the role "teacher" gets the teacher's board; an assistant's board must not be one.
        QCOMPARE(bool(qobject_cast<TeacherClassBoard *>(m_board)), role == QLatin1String("teacher"));
        QCOMPARE(m_board->layoutPolicy()->metaObject()->className(), policy.toLatin1().constData());
        QCOMPARE(m_board->contentFrame()->objectName(), QStringLiteral("contentFrame"));
        QCOMPARE(m_board->sliderFrame()->objectName(), QStringLiteral("sliderFrame"));
        // 680 by 510 is a 4:3 frame.
        QCOMPARE(m_board->sliderFrame()->size(), QSize(680, 510));
        QCOMPARE(m_board->coreVideoFrame()->objectName(), QStringLiteral("coreVideoFrame"));
        // In the row the frame's parent is the content frame through its layout;
        // floating it is a plain child placed by hand.
        const QLayout *layout = m_board->contentFrame()->layout();
        bool inRow = false;
        // The core video sits one layout deeper than the content frame when it is in the row, so
        // only nested layouts are looked at; items that hold a widget or a spacer give a null
        // layout. indexOf() is -1 when the frame floats.
        for (int i = 0; i < layout->count(); ++i) {
            if (QLayout *row = layout->itemAt(i)->layout()) {
                inRow = inRow || row->indexOf(m_board->coreVideoFrame()) >= 0;
            }
        }
        QCOMPARE(inRow, coreInRow);
        // This holds in the row as well as floating, so the parent alone would not tell the two
        // apart.
        QCOMPARE(m_board->coreVideoFrame()->parentWidget(), m_board->contentFrame());
        QVERIFY(m_board->actorsPreviewFrame());
        QCOMPARE(m_board->hasActorsRow(), actorsInRow);
        QCOMPARE(m_board->maskKey(), QStringLiteral("welcomeToClassRoom"));
        // isHidden() asks for the panel's own state. isVisible() would be false in any case, as
        // this test never shows the page.
        QVERIFY(m_board->whiteBoardPanel());
        QVERIFY(m_board->whiteBoardPanel()->isHidden());

        // A second set-up builds nothing more.
        const int children = m_board->findChildren<QObject *>().size();
        QFrame *content = m_board->contentFrame();
        m_board->setup();
        QCOMPARE(m_board->contentFrame(), content);
        QCOMPARE(m_board->findChildren<QObject *>().size(), children);
    }

    void joinByClassStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("joinsStreamRoom");
        // The two open statuses leave the mask column empty, as they are checked against the
        // welcome mask in the test itself.
        QTest::newRow("waiting") << 1 << QString() << true;
        QTest::newRow("ongoing") << 2 << QString() << true;
        QTest::newRow("finished") << 3 << "classOver" << false;
        QTest::newRow("expired") << 4 << "classexpirehint" << false;
    }

    void joinByClassStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, mask);
        QFETCH(bool, joinsStreamRoom);
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), status);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The spies have to exist before joinIm(), because the ready signal is emitted during that
        // call.
        QSignalSpy ready(m_board.data(), &ClassBoard::signal_ready);
        QSignalSpy unfinished(m_board.data(), &ClassBoard::signal_unfinishedClassJoin);
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        joinIm();
        QCOMPARE(ready.count(), 1);
        QVERIFY(m_page->isClassBoardReady());
        // The board takes over the context's class only when a join is accepted;
        // joinOfAnotherRoomGoesBack() shows it staying null otherwise.
        QCOMPARE(m_board->currentClass(), context()->currentClass());
        QCOMPARE(unfinished.count(), joinsStreamRoom ? 1 : 0);
        if (joinsStreamRoom) {
            // A student waits behind the welcome mask until the teacher is there.
            QCOMPARE(m_board->maskKey(), QStringLiteral("welcomeToClassRoom"));
            // The room is entered from the event loop, so the count is waited for instead of read
            // at once.
            QTRY_COMPARE(entered.count(), 1);
            QCOMPARE(entered.first().first().toString(), QStringLiteral("L100"));
            QVERIFY(StreamSession::current()->isInStreamRoom());
        } else {
            QCOMPARE(m_board->maskKey(), mask);
            // The page is not shown here, so the mask cannot be visible on screen; it is required
            // to be only when the board itself is.
            QVERIFY(m_board->maskFrame()->isVisible() || !m_board->isVisible());
            auto *title = m_board->maskFrame()->findChild<QLabel *>(QStringLiteral("classRoomMaskTitleLabel"));
            QCOMPARE(title->text(), UiResourceManager::instance()->getString(mask));
            // Gives an entry that should not happen time to arrive; without the wait the zero
            // count below would prove nothing.
            QTest::qWait(20);
            QCOMPARE(entered.count(), 0);
            QVERIFY(!StreamSession::current()->isInStreamRoom());
        }
        // A finished or expired class still counts as joined on the controller: only the stream
        // room is left out.
        QCOMPARE(context()->classController()->roomState(), int(ClassController::Joined));
    }

    void joinOfAnotherRoomGoesBack()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        LogCapture log;
        QSignalSpy ready(m_board.data(), &ClassBoard::signal_ready);
        // The page was made for class "L100", so "L999" must be turned down: no ready signal, no
        // current class, and the controller's state back to NotInClass.
        joinIm(QStringLiteral("L999"));
        // The log line is matched letter by letter, so this text changes together with the logged
        // one.
        QVERIFY(log.contains(QStringLiteral("-- roomId diffrent")));
        QCOMPARE(ready.count(), 0);
        QVERIFY(!m_board->currentClass());
        QCOMPARE(context()->classController()->roomState(), int(ClassController::NotInClass));
    }

    void leavingInBothShapes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("waitsForStreamRoom");
        // Mode 0 stands for the usual way out and 3 for the one that does not wait for the stream
        // room.
        QTest::newRow("ordinary leave leaves the stream room first") << 0 << true;
        QTest::newRow("mode 3 leaves at once") << 3 << false;
    }

    void leavingInBothShapes()
    {
        QFETCH(int, mode);
        QFETCH(bool, waitsForStreamRoom);
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        joinIm();
        // The board must really be in the stream room before it leaves, or the two modes could not
        // be told apart.
        QTRY_COMPARE(entered.count(), 1);
        QSignalSpy left(StreamSession::current(), &StreamSession::signal_leftStreamRoom);
        QSignalSpy leave(m_board.data(), &ClassBoard::signal_leave);
        QList<int> leaveModes;
        // The spy counts the leaves, while this connection notes the mode of each. If the second
        // exitClassRoom() below came through, a 0 would be added and the list comparison would
        // fail.
        connect(m_board.data(), &ClassBoard::signal_leave, this,
                [&leaveModes](const ClassEntry *, eLeaveFrom leaveMode) { leaveModes << int(leaveMode); });
        QSignalSpy pageLeave(m_page.get(), &ClassRoomPage::signal_leaveClassRoom);
        m_board->exitClassRoom(eLeaveFrom(mode));
        // A second exit while one runs changes nothing.
        m_board->exitClassRoom(eLeaveFrom(0));
        if (waitsForStreamRoom) {
            // The ordinary leave is reported only after the stream session has left its room, so
            // by then the left signal must have come exactly once.
            QTRY_COMPARE(leave.count(), 1);
            QCOMPARE(left.count(), 1);
            QVERIFY(!StreamSession::current()->isInStreamRoom());
        } else {
            // Mode 3 reports within the call itself, without the event loop, and the session is
            // therefore still in its room.
            QCOMPARE(leave.count(), 1);
            QVERIFY(StreamSession::current()->isInStreamRoom());
        }
        QCOMPARE(leaveModes, QList<int>{mode});
        // The board stays disabled from the exit until a reset, which keeps the user from acting
        // on a class that is being left.
        QVERIFY(!m_board->isEnabled());
        // The page leaves once the IM session has left its room, and resets the board.
        QTRY_COMPARE(pageLeave.count(), 1);
        // Lets a late, second leave show itself before the final count.
        QTest::qWait(20);
        QCOMPARE(leave.count(), 1);
    }

    // Runs two full joins on one board. The spies are kept across the reset, so the second join
    // has to bring both counts to 2.
    void resetAllowsTheNextJoin()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        QSignalSpy ready(m_board.data(), &ClassBoard::signal_ready);
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        joinIm();
        QTRY_COMPARE(entered.count(), 1);
        QSignalSpy pageLeft(m_page.get(), &ClassRoomPage::signal_leaveClassRoom);
        m_board->exitClassRoom(eLeaveFrom(0));
        QTRY_VERIFY(!StreamSession::current()->isInStreamRoom());
        // The reset must wait for the page's own leave: resetting earlier would run into an exit
        // still under way.
        QTRY_COMPARE(pageLeft.count(), 1);
        m_board->reset();
        QVERIFY(m_board->isEnabled());
        QVERIFY(!m_board->isExiting());
        // The toast ids are -1 while no toast is held, so a new class does not touch one of the
        // class before.
        QCOMPARE(m_board->networkQualityToastId(), -1);
        QCOMPARE(m_board->networkStateToastId(), -1);
        QVERIFY(!m_board->currentClass());
        joinIm();
        QCOMPARE(ready.count(), 2);
        QTRY_COMPARE(entered.count(), 2);
    }

    void remoteStreamsOnTheBoard()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        joinIm();
        QTRY_COMPARE(entered.count(), 1);
        StreamSession *session = StreamSession::current();
        // The messages carry the context's own stream service, as the board ignores streams of
        // another one.
        const QString service = context()->streamService();
        emit session->signal_streamAdded(streamMessage("t1", "teacher", "t1_1", 3, 2, service));
        QCOMPARE(m_board->playerEntries().size(), 1);
        // Entries are keyed by the stream URL, not by the user, so one member can have several.
        PlayerEntry *entry = m_board->playerEntry(QStringLiteral("t1_1"));
        QVERIFY(entry && entry->player());
        QCOMPARE(entry->userId(), QStringLiteral("t1"));
        QVERIFY(m_board->actorsPreviewFrame()->findVideoHolder(QStringLiteral("t1"), 3));

        // A known URL acts as a change.
        emit session->signal_streamAdded(streamMessage("t1", "teacher", "t1_1", 1, 2, service));
        QCOMPARE(m_board->playerEntries().size(), 1);
        // Read through the pointer taken earlier: the entry was updated in place from type 3 to 1
        // and not replaced.
        QCOMPARE(entry->streamType(), 1);

        // Another service's stream is ignored.
        emit session->signal_streamAdded(streamMessage("s2", "student", "s2_1", 3, 2, QStringLiteral("other")));
        QCOMPARE(m_board->playerEntries().size(), 1);

        // A stream moved into the core video, then removed: the role's content returns.
        emit session->signal_streamChanged(streamMessage("t1", "teacher", "t1_1", 3, 1));
        QVERIFY(m_board->isCoreVideoUser(QStringLiteral("t1")));
        QVERIFY(m_board->hasCoreVideo());
        emit session->signal_streamRemoved(streamMessage("t1", "teacher", "t1_1", 3, 1));
        // Removing the stream has to clear three places: the entry, the core video and the holder
        // in the strip.
        QVERIFY(m_board->playerEntries().isEmpty());
        QVERIFY(!m_board->hasCoreVideo());
        QVERIFY(!m_board->actorsPreviewFrame()->findVideoHolder(QStringLiteral("t1"), 3));
    }

    // An entry must survive its user being removed first. It then reports a null user and an empty
    // id instead of reading a deleted object, and the later stream removal still finds it by its
    // URL.
    void aGoneMemberReadsAsUnknown()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        QTRY_VERIFY(StreamSession::current()->isInStreamRoom());
        // Nobody announced "s7" before, so the stream message itself must create the member that
        // entry->user() returns.
        emit StreamSession::current()->signal_streamAdded(streamMessage("s7", "student", "s7_1", 3, 3));
        PlayerEntry *entry = m_board->playerEntry(QStringLiteral("s7_1"));
        QVERIFY(entry && entry->user());
        UserManager::instance()->removeUser(QStringLiteral("s7"));
        QVERIFY(!entry->user());
        QCOMPARE(entry->userId(), QString());
        emit StreamSession::current()->signal_streamRemoved(streamMessage("s7", "student", "s7_1", 3, 3));
        QVERIFY(m_board->playerEntries().isEmpty());
    }

    void maskTitlesAreCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        // With a limit of 50, a title of 51 characters shows 50 and three dots, while one of
        // exactly 50 is shown whole without dots.
        QTest::newRow("51 characters") << 51 << 50;
        QTest::newRow("exactly 50") << 50 << 50;
    }

    void maskTitlesAreCut()
    {
        QFETCH(int, length);
        QFETCH(int, shown);
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 1, QString(length, QLatin1Char('x')));
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        // The class title is set when the mask is shown, so the mask is asked for here explicitly
        // before the label is read.
        m_board->maskContentFrame(QStringLiteral("welcomeToClassRoom"), true);
        auto *title = m_board->maskFrame()->findChild<QLabel *>(QStringLiteral("classRoomMaskClassTitleLabel"));
        QVERIFY(title);
        const QString expected = QString(shown, QLatin1Char('x')) + (length > 50 ? QStringLiteral("...") : QString());
        QCOMPARE(title->text(), expected);
        // Plain text keeps markup in a class title from being interpreted; QLabel's automatic
        // format would render it as rich text.
        QCOMPARE(title->textFormat(), Qt::PlainText);
    }

    // The limit counts UTF-16 units. The emoji takes units 50 and 51, so a cut at 50 would keep
    // only its first half; the cut steps back to 49 letters and adds the dots. The header's cut
    // follows the same rule of leaving a text of exactly the limit alone: 22 letters stay, 30
    // become 22 and dots.
    void cutsNeverSplitASurrogatePair()
    {
        // 49 letters, then an emoji (two UTF-16 units), then more text.
        const QString text = QString(49, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("bc");
        const QString cut = ClassBoard::cutText(text, 50);
        QCOMPARE(cut, QString(49, QLatin1Char('a')) + QStringLiteral("..."));
        QCOMPARE(QyClassBoardHeaderBar::cutTitle(QString(22, QLatin1Char('y')), 22), QString(22, QLatin1Char('y')));
        QCOMPARE(QyClassBoardHeaderBar::cutTitle(QString(30, QLatin1Char('y')), 22),
                 QString(22, QLatin1Char('y')) + QStringLiteral("..."));
    }

    void captureSizes_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QSize>("camera");
        QTest::addColumn<QSize>("screen");
        // In a one-to-one class the screen size has a width of 0 and fixes only the height, while
        // a large class gives both sides.
        QTest::newRow("configured size, one-to-one") << "1vs1" << "encodedResolution=1280*720" << QSize(1280, 720)
                                                     << QSize(0, 720);
        // The configured height of 720 is kept and the camera's width becomes 720 * 4 / 3 = 960,
        // while the screen takes the full 1280 by 720. With the backup mix, in the next row, the
        // camera drops to 640 by 480 and the screen stays as it was.
        QTest::newRow("configured size, large class") << "largeClass" << "encodedResolution=1280*720"
                                                      << QSize(960, 720) << QSize(1280, 720);
        QTest::newRow("large class with the backup mix") << "largeClass"
                                                         << "encodedResolution=1280*720;backupMixStream=true"
                                                         << QSize(640, 480) << QSize(1280, 720);
        QTest::newRow("letters fall back") << "1vs1" << "encodedResolution=abc" << QSize(640, 480) << QSize(0, 720);
        QTest::newRow("a zero height falls back") << "1vs1" << "encodedResolution=640*0" << QSize(640, 480)
                                                  << QSize(0, 720);
        // The height is held between 360 and 1080: 200 is raised to 360 and 4000 lowered to 1080.
        // A value that is no number ends at 360, but without the setting the other one-to-one rows
        // expect 720.
        QTest::newRow("screen height below 360") << "1vs1" << "screenMaxEncodedResolution=200" << QSize(640, 480)
                                                 << QSize(0, 360);
        QTest::newRow("screen height above 1080") << "1vs1" << "screenMaxEncodedResolution=4000" << QSize(640, 480)
                                                  << QSize(0, 1080);
        QTest::newRow("screen height not a number") << "1vs1" << "screenMaxEncodedResolution=tall" << QSize(640, 480)
                                                    << QSize(0, 360);
    }

    void captureSizes()
    {
        QFETCH(QString, category);
        QFETCH(QString, config);
        QFETCH(QSize, camera);
        QFETCH(QSize, screen);
        enterPage(QStringLiteral("teacher"), category, 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Takes "a=1;b=2" apart into single settings. The key is the part before the first equals
        // sign and the value the whole rest after it. Setting them after the board is built works
        // because the sizes are worked out when they are asked for.
        for (const QString &pair : config.split(QLatin1Char(';'))) {
            context()->setConfigParam(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
        // A 4:3 core video: the default stays 640 x 480.
        m_board->coreVideoFrame()->setFixedSize(400, 300);
        QCOMPARE(CaptureProbe::camera(m_board), camera);
        QCOMPARE(CaptureProbe::screen(m_board), screen);
    }

    // The cap of 500000 applies to the large size in the backup mix, so of a configured 900000
    // only 500000 may remain. The small size takes the preview bitrate as the controller gives it,
    // without that cap, which is why 700000 is chosen above the limit.
    void cameraBitrateCapInTheBackupMix()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("largeClass"), 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        context()->setConfigParam(QStringLiteral("backupMixStream"), QStringLiteral("true"));
        context()->setConfigParam(QStringLiteral("captureBitrate"), QStringLiteral("900000"));
        context()->setConfigParam(QStringLiteral("previewCaptureBitrate"), QStringLiteral("700000"));
        CaptureAdapter *capture = m_board->cameraCapture();
        QVERIFY(capture);
        CaptureProbe::cameraParameters(m_board, true);
        // The expectation goes through the controller's own value, so the test still holds if the
        // controller gives less than the cap.
        QCOMPARE(capture->bitrate(), qMin(500000, context()->classController()->captureBitrate()));
        CaptureProbe::cameraParameters(m_board, false);
        QCOMPARE(capture->bitrate(), context()->classController()->previewCaptureBitrate());
    }

    void aWaitingClassEntersAndPublishes()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Watched from before the join, since the request to enter the class must go out exactly
        // once over the whole test.
        QSignalSpy enterReq(NotificationCenter::instance(), &NotificationCenter::signal_enterClassRoomReq);
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        joinIm();
        QTRY_COMPARE(entered.count(), 1);
        QCOMPARE(enterReq.count(), 1);
        CaptureAdapter *camera = m_board->cameraCapture();
        QVERIFY(camera);
        const QString cameraId = context()->classController()->cameraStreamId();
        QVERIFY(!cameraId.isEmpty());
        // Having a camera stream id is not enough: the capture has to be publishing under that
        // very id.
        QVERIFY(camera->isPublishStream(cameraId));
        // The own camera sits in a seat of the strip.
        QVERIFY(m_board->ownCameraSeat());
        QCOMPARE(m_board->ownCameraSeat()->sourceType(), int(VideoHolder::CameraSource));
        QVERIFY(m_board->actorsPreviewFrame()->videoHolders().contains(m_board->ownCameraSeat()));

        // A re-entry after a reconnection changes nothing.
        LogCapture log;
        emit StreamSession::current()->signal_enteredStreamRoom(QStringLiteral("L100"));
        QCOMPARE(enterReq.count(), 1);
        QVERIFY(log.countStartingWith(QStringLiteral("ClassBoard::enteredStreamRoom: reenter stream room:")) == 1);
    }

    // Joins, adds four peers, leaves and resets 50 times on one board. Seats and players must
    // return to their numbers at the start, and resident memory may grow only within a bound from
    // the sixth round on.
    void soakOfJoinStreamsLeaveAndReset()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        ActorsPreviewFrame *strip = m_board->actorsPreviewFrame();
        const int startHolders = strip->videoHolders().size();
        const int startPlayers = VedraMediaSdk::Test::livePlayers();
        qint64 warmResident = 0;
        for (int round = 0; round < 50; ++round) {
            if (round == 5) {
                // The first rounds fill the caches that live with the process.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                warmResident = residentBytes();
            }
            joinIm();
            QTRY_VERIFY(StreamSession::current()->isInStreamRoom());
            // Peer 1 is the teacher in the core video, with play mode 1, and the other three are
            // students in the strip, so both places are filled and emptied in each round.
            for (int peer = 1; peer <= 4; ++peer) {
                const QString id = QStringLiteral("p%1").arg(peer);
                emit StreamSession::current()->signal_streamAdded(
                    streamMessage(id, peer == 1 ? "teacher" : "student", id + QStringLiteral("_1"), 3, peer == 1 ? 1 : 2));
            }
            QCOMPARE(m_board->playerEntries().size(), 4);
            // Made anew in each round, so its count starts at 0 and the wait below is for this
            // round's leave.
            QSignalSpy pageLeft(m_page.get(), &ClassRoomPage::signal_leaveClassRoom);
            m_board->exitClassRoom(eLeaveFrom(0));
            QTRY_VERIFY(!StreamSession::current()->isInStreamRoom());
            QTRY_COMPARE(pageLeft.count(), 1);
            m_board->reset();
            QVERIFY(m_board->playerEntries().isEmpty());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(strip->videoHolders().size(), startHolders);
        QVERIFY(!m_board->hasCoreVideo());
        // The players may end a little after the reset, so their number is waited for.
        QTRY_COMPARE(VedraMediaSdk::Test::livePlayers(), startPlayers);
        const qint64 endResident = residentBytes();
        qInfo().nospace() << "soak: resident after 5 rounds " << warmResident / 1024 << " KiB, after 50 rounds "
                          << endResident / 1024 << " KiB, holders " << strip->videoHolders().size()
                          << ", live players " << VedraMediaSdk::Test::livePlayers();
        // A bound of 0 skips the check. Otherwise the 45 rounds after the warm-up share 16 MiB,
        // which a leak of a few hundred KiB in each round would exceed.
        if (const qint64 bound = soakGrowthBound(16 * 1024 * 1024, 4)) {
            QVERIFY2(endResident - warmResident < bound, "resident memory grows with the rounds");
        }
    }

    void membersAndRewards()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        // A teacher's join acknowledgement tells that the teacher is here.
        context()->setTeacherOnline(false, QStringLiteral("test"));
        // The presence was set to false just before, so only this acknowledgement can turn it on.
        m_board->userJoinedAck(QStringLiteral(R"({"actorId":"t9","actorName":"T","actorType":"teacher","clientType":"mac"})"));
        QVERIFY(context()->runtimeInfo()->isTeacherPresent());
        // The join both returns the member and registers it: the user manager must give back the
        // same object for "s5".
        User *joined = m_board->userJoined(QStringLiteral(R"({"actorId":"s5","actorName":"S","actorType":"student"})"));
        QVERIFY(joined);
        QCOMPARE(UserManager::instance()->findUser(QStringLiteral("s5")), joined);
        m_board->userJoined(QStringLiteral(R"({"actorId":"s6","actorName":"R","actorType":"student"})"));

        // The teacher syncs every member's star count but its own.
        const QString self = context()->currentUser()->id();
        const int ownBefore = UserManager::instance()->getUserState(self)->starCount();
        m_board->playClassRewards({{QStringLiteral("s5"), 3}, {QStringLiteral("s6"), 4}, {self, 9}}, {}, 1);
        QCOMPARE(UserManager::instance()->getUserState(QStringLiteral("s5"))->starCount(), 3);
        QCOMPARE(UserManager::instance()->getUserState(QStringLiteral("s6"))->starCount(), 4);
        QCOMPARE(UserManager::instance()->getUserState(self)->starCount(), ownBefore);
        // An empty hash or a negative number does nothing.
        m_board->playClassRewards({}, {}, 1);
        // The count of 8 must not arrive: "s5" stays at the 3 set above.
        m_board->playClassRewards({{QStringLiteral("s5"), 8}}, {}, -1);
        QCOMPARE(UserManager::instance()->getUserState(QStringLiteral("s5"))->starCount(), 3);
    }

    // Here the student is named both in the star counts and in the list of ids, which starts the
    // animation over the board. It has to end on its own and hide its overlay without a further
    // call.
    void aStudentPlaysTheRewardAnimation()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->show();
        joinIm();
        m_board->playClassRewards({{QStringLiteral("s1"), 1}}, {QStringLiteral("s1")}, 1);
        auto *player = m_board->findChild<ClassRewardPlayer *>();
        QVERIFY(player);
        QVERIFY(player->frameCount() > 0);
        QVERIFY(player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 20000);
        QVERIFY(player->isHidden());
    }

    // The celebration keeps nothing of its frames once it is over: ten
    // rewards in one class leave resident memory where one left it, and one
    // leaves it close to where it was before (the sound beside the test is
    // played as in the program).
    void tenRewardsKeepWhatOneKeeps()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->show();
        joinIm();
        // The test needs the sound file next to its own program and fails early without it.
        const QString sound = QCoreApplication::applicationDirPath() + QStringLiteral("/class_reward_sound.mp3");
        QVERIFY(QFileInfo::exists(sound));
        {
            // The media framework's libraries and plugin registry load with
            // the first sound the process plays, whichever it is (a timer's
            // end, a reward), and stay: they are not the reward's.
            QMediaPlayer warmUp;
            QSignalSpy status(&warmUp, &QMediaPlayer::mediaStatusChanged);
            warmUp.setMedia(QUrl::fromLocalFile(sound));
            warmUp.play();
            // An unreadable sound counts as finished too: what matters is that the framework has
            // loaded before the first memory reading, not that the sound was heard.
            QTRY_VERIFY_WITH_TIMEOUT(warmUp.mediaStatus() == QMediaPlayer::EndOfMedia ||
                                         warmUp.mediaStatus() == QMediaPlayer::InvalidMedia,
                                     20000 * sanitizerSlowdown);
        }
        // Plays one reward to its very end and frees what it leaves. A failing check returns from
        // this lambda only, so each caller asks currentTestFailed() afterwards.
        const auto playOne = [this] {
            m_board->playClassRewards({{QStringLiteral("s1"), 1}}, {QStringLiteral("s1")}, 1);
            auto *player = m_board->findChild<ClassRewardPlayer *>();
            QVERIFY(player);
            QVERIFY(player->isPlaying());
            // The overlay shows a frame while it plays...
            QTRY_VERIFY_WITH_TIMEOUT(!player->currentFrame().isNull(), 20000);
            // Playing must have stopped and the overlay must be hidden; the time limit is
            // stretched for runs under a sanitizer, which decode more slowly.
            QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying() && player->isHidden(), 20000 * sanitizerSlowdown);
            // ...and none once it is over; the count over the tile ends too.
            QVERIFY(player->currentFrame().isNull());
            QTRY_VERIFY_WITH_TIMEOUT(m_page->findChildren<PreviewRewardPlayer *>().isEmpty(), 20000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // Leftovers of entering the class are freed first, so they do not make the reading before
        // the rewards too high.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 before = residentBytes();
        playOne();
        if (QTest::currentTestFailed()) {
            return;
        }
        const qint64 afterOne = residentBytes();
        // Starts at 2 because one reward has been played already, which makes ten in all.
        for (int reward = 2; reward <= 10 && !QTest::currentTestFailed(); ++reward) {
            playOne();
        }
        if (QTest::currentTestFailed()) {
            return;
        }
        const qint64 afterTen = residentBytes();
        // Printed before the checks, so the three readings are there when a bound is broken.
        std::fprintf(stderr, "rewards: resident memory %lld KiB before, %lld KiB after one, %lld KiB after ten\n",
                     before / 1024, afterOne / 1024, afterTen / 1024);
        // Two bounds of 20 MiB: the nine later rewards together may add no more than that, and
        // neither may the first. A bound of 0 skips both.
        if (const qint64 bound = soakGrowthBound(20 * 1024 * 1024, 4)) {
            QVERIFY2(afterTen - afterOne < bound, "ten rewards keep more than one");
            // The animation alone is 50 MB decoded.
            QVERIFY2(afterOne - before < bound, "one reward keeps more than 20 MB");
        }
    }

    void streamTalkTrackerRules()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Reaches the two members through pointers named in a derived class, in the same way as
        // CaptureProbe.
        struct Probe : ClassBoard
        {
            static void start(ClassBoard *b, const QString &id, int ms)
            {
                (b->*(&Probe::startStreamTalkTracker))(id, ms);
            }
            static bool stop(ClassBoard *b, const QString &id) { return (b->*(&Probe::stopStreamTalkTracker))(id); }
        };
        // 60000 ms is far longer than the test runs, so the tracker ends only by being stopped.
        Probe::start(m_board, QStringLiteral("s5"), 60000);
        // Stopping reports whether a tracker was ended. A foreign id gives false and leaves the
        // tracker of "s5" running, which the next line proves.
        QVERIFY(!Probe::stop(m_board, QStringLiteral("s6")));
        QVERIFY(Probe::stop(m_board, QStringLiteral("s5")));
        // An empty id matches whichever tracker runs: it gives false here, where none is left, and
        // true after the next start.
        QVERIFY(!Probe::stop(m_board, QString()));
        Probe::start(m_board, QStringLiteral("s5"), 60000);
        QVERIFY(Probe::stop(m_board, QString()));
    }

    void qrUploadWhileOffline()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->show();
        joinIm();
        // Offline, the upload request is answered with a toast only, and no dialog may be made.
        context()->runtimeInfo()->setChannelOnline(false);
        m_board->slot_scanUpload(QStringLiteral("oss"));
        QVERIFY(ToastTipManager::instance()->isTipShowing(UiResourceManager::instance()->getString(QStringLiteral("memberlistoffline"))));
        QVERIFY(!m_board->findChild<QRCodeDisplayDialog *>());
        context()->runtimeInfo()->setChannelOnline(true);
        m_board->slot_scanUpload(QStringLiteral("oss"));
        // Held in a QPointer because the dialog is deleted when the second upload replaces it, and
        // that may happen only once the event loop runs.
        QPointer<QRCodeDisplayDialog> first = m_board->findChild<QRCodeDisplayDialog *>();
        QVERIFY(first);
        // A second upload closes the first dialog.
        m_board->slot_scanUpload(QStringLiteral("cos"));
        QTRY_VERIFY(!first);
    }

    void aLiteWeightInstitutionClassAsksThePlugInContext_data()
    {
        QTest::addColumn<bool>("cobalt");
        QTest::newRow("the plain context answers nothing") << false;
        QTest::newRow("the cobalt context answers the status") << true;
    }

    // The class is built by hand instead of through enterPage(), as it needs an institution and a
    // lesson type. Whether the join goes on depends on the plug-in context: the plain one leaves
    // the board without a ready signal, the cobalt one lets it reach the stream room.
    void aLiteWeightInstitutionClassAsksThePlugInContext()
    {
        QFETCH(bool, cobalt);
        context()->setCurrentUser(userJson(QStringLiteral("student"), QStringLiteral("s1")));
        QJsonObject object = QJsonDocument::fromJson(classJson(QStringLiteral("1vsN"), 1).toUtf8()).object();
        object.insert(QStringLiteral("institutionId"), 5);
        object.insert(QStringLiteral("lessonType"), 4);
        // An institution's class keeps the status the server gave.
        object.insert(QStringLiteral("status"), 1);
        context()->setCurrentClass(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        QVERIFY(context()->currentClass());
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        if (cobalt) {
            // Put in place before the page is built and the join asks it for the status.
            context()->setPluginContext(std::make_unique<CobaltPluginContext>());
        }
        m_page = std::make_unique<ClassRoomPage>();
        m_page->setup();
        m_board = m_page->classBoard();
        QSignalSpy ready(m_board.data(), &ClassBoard::signal_ready);
        LogCapture log;
        // The room id is taken from the parsed class instead of being assumed to be "L100", as a
        // join with a different id is turned down.
        joinIm(context()->currentClass()->lessonId());
        QVERIFY(log.contains(QStringLiteral("ClassBoard::checkClassRoomStatus:isLiteWeightClassEntry")));
        QCOMPARE(ready.count(), cobalt ? 1 : 0);
        if (cobalt) {
            QTRY_VERIFY(StreamSession::current()->isInStreamRoom());
        }
    }

    void toastOffsetsUnderTheStrip_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("offset");
        // The mask's top: under the board's strip, or at the top when the
        // videos sit in the side frame.
        QTest::addColumn<int>("maskTop");
        // For a strip of 120 px the toasts start 20 px below it, at 140, and the mask 10 px below
        // it, at 130. A large class has no strip in the board, so only the 20 px margin remains
        // and the mask would start at 0.
        QTest::newRow("class type 3 under a 120 px strip") << "1vsN" << 140 << 130;
        QTest::newRow("class type 1") << "largeClass" << 20 << 0;
    }

    void toastOffsetsUnderTheStrip()
    {
        QFETCH(QString, category);
        QFETCH(int, offset);
        QFETCH(int, maskTop);
        enterPage(QStringLiteral("student"), category, 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The strip is given a fixed height so that the expected offsets are exact numbers.
        m_board->actorsPreviewFrame()->setFixedHeight(120);
        m_board->reAdjustToastTips();
        QCOMPARE(ToastTipManager::instance()->topOffset(), offset);
        // The mask starts 10 px below a strip in the board.
        m_board->resize(1400, 900);
        // The content frame is sized by hand as well, since the mask is measured before a layout
        // pass is sure to have happened.
        m_board->contentFrame()->resize(1400, 900);
        m_board->resizeMaskFrame();
        if (category == QLatin1String("largeClass")) {
            // A large-class student's mask covers the teacher's 16:9 box instead.
            QCOMPARE(m_board->maskFrame()->geometry(), StudentClassBoard::largeClassVideoRect(QSize(1400, 900)));
            return;
        }
        // For the 120 px strip this is a mask from 130 down to 900, which is 770 px high.
        QCOMPARE(m_board->maskFrame()->geometry(), QRect(0, maskTop, 1400, 900 - maskTop));
    }

    // The captured screen region has to follow the slide frame when its window moves. The page is
    // shown for real, because the frame's global position is what the region is compared with.
    void screenCaptureFollowsTheSlideFrame()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("largeClass"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->move(40, 30);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        joinIm();
        QTRY_VERIFY(StreamSession::current()->isInStreamRoom());
        QVERIFY(m_board->screenCapture());
        m_board->sliderFrame()->show();
        QCoreApplication::processEvents();
        // Drops the calls recorded while entering, so lastRegion() reads only what the moves bring
        // about.
        VedraMediaSdk::Test::takeCaptureCalls();
        // Finds the last region given to the capture. "setScreenRegion:" is 16 characters long, so
        // the rest of the call is its list of numbers; the string stays empty when no region was
        // set.
        const auto lastRegion = [] {
            std::string region;
            for (const std::string &call : VedraMediaSdk::Test::takeCaptureCalls()) {
                if (call.rfind("setScreenRegion:", 0) == 0) {
                    region = call.substr(16);
                }
            }
            return QString::fromStdString(region);
        };
        // Only the first four numbers are compared: the text ends with a comma because the
        // recorded call goes on with further values.
        const auto expected = [this] {
            const QRect rect(m_board->sliderFrame()->mapToGlobal(QPoint(0, 0)), m_board->sliderFrame()->size());
            return QStringLiteral("%1,%2,%3,%4,").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        };
        // The teacher's board shows the slide frame on entering, so the
        // capture already has its region: only a move gives a new one.
        m_page->move(90, 60);
        // The move has to reach the widgets before windowMoved() reads their position.
        QCoreApplication::processEvents();
        m_board->windowMoved();
        QVERIFY2(lastRegion().startsWith(expected()), qPrintable(expected()));
        // A second move shows that the region keeps following and was not set just once.
        m_page->move(140, 90);
        QCoreApplication::processEvents();
        m_board->windowMoved();
        QVERIFY2(lastRegion().startsWith(expected()), qPrintable(expected()));
    }

    // A change message about the user's own stream moves the local camera and needs no player.
    // Play mode 1 takes it from the seat into the core video, and 2 brings it back and leaves the
    // core without a source.
    void theOwnStreamMovesBetweenSeatAndCore()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        QTRY_VERIFY(m_board->ownCameraSeat());
        const QString ownUrl = m_board->ownCameraSeat()->streamName();
        QVERIFY(!ownUrl.isEmpty());
        const QString self = context()->currentUser()->id();
        emit StreamSession::current()->signal_streamChanged(streamMessage(self, "student", ownUrl, 3, 1));
        QCOMPARE(m_board->coreVideoHolder()->sourceType(), int(VideoHolder::CameraSource));
        QVERIFY(!m_board->ownCameraSeat());
        // The own stream is shown straight from the camera, so it must not get a player entry like
        // a peer's stream.
        QVERIFY(m_board->playerEntries().isEmpty());
        emit StreamSession::current()->signal_streamChanged(streamMessage(self, "student", ownUrl, 3, 2));
        QVERIFY(m_board->ownCameraSeat());
        QCOMPARE(m_board->coreVideoHolder()->sourceType(), int(VideoHolder::NoSource));
    }

    void oneToOneSwapsSeatAndCore()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        QTRY_VERIFY(m_board->ownCameraSeat());
        // Play mode 1 puts the teacher into the core video, which makes it the one to trade places
        // with the own camera.
        emit StreamSession::current()->signal_streamAdded(streamMessage("t1", "teacher", "t1_1", 3, 1));
        PlayerEntry *teacher = m_board->playerEntry(QStringLiteral("t1_1"));
        QVERIFY(teacher && teacher->player());
        QVERIFY(m_board->isCoreVideoUser(QStringLiteral("t1")));
        // The seat is kept by pointer, as the swap has to reuse the same holder for the teacher.
        PreviewVideoHolder *seat = m_board->ownCameraSeat();
        m_board->changePreviewToCoreVideo(seat);
        // The own camera is in the core; the teacher went into that seat.
        QCOMPARE(m_board->coreVideoHolder()->sourceType(), int(VideoHolder::CameraSource));
        QCOMPARE(seat->source(), static_cast<QObject *>(teacher->player()));
        QCOMPARE(seat->userId(), QStringLiteral("t1"));
    }

    void anAssistantRejoiningEndsItsDeviceCheck()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        // The device test shows only over a main window that can take it.
        const auto mainWindow = MainWindow::instance() ? nullptr : std::make_unique<MainWindow>();
        RemoteDeviceCheckSession::initialize();
        RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
        QVERIFY(check);
        check->acceptCheckDevices(QStringLiteral("a1"), QStringLiteral("assistant"));
        QVERIFY(check->assistantController());
        // The same join without an open test dialog changes nothing.
        m_board->userJoined(QStringLiteral(R"({"actorId":"a1","actorName":"A","actorType":"assistant"})"));
        QVERIFY(check->assistantController());
        bool dialogShown = false;
        // showDeviceTestDialog() below does not return while the dialog is open, so the rejoin is
        // sent from a timer that fires inside the dialog's event loop. The flag proves that a
        // modal window was really up at that moment.
        QTimer::singleShot(50, this, [this, &dialogShown] {
            dialogShown = QApplication::activeModalWidget() != nullptr;
            m_board->userJoined(QStringLiteral(R"({"actorId":"a1","actorName":"A","actorType":"assistant"})"));
        });
        // Safety net: the dialog closes itself if the join did not.
        QTimer::singleShot(10000, this, [] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        m_board->showDeviceTestDialog(true);
        QVERIFY(dialogShown);
        // The rejoin has ended the check, so no assistant controls it any more.
        QVERIFY(!check->assistantController());
    }

    // The board reset for the next class, or its page deleted, while the
    // device test is open (the full test is the board's child, the step test
    // a window of its own): the test's end reads nothing of the board, no
    // test window stays, and the main window can show its next dialog.
    void deviceTestOutlivedByItsBoard_data()
    {
        QTest::addColumn<bool>("fullTest");
        QTest::addColumn<bool>("pageDeleted");
        // The two kinds of test are crossed with the two ways the board goes, since the full test
        // is a child of the board and the step test is not.
        QTest::newRow("step test, board reset") << false << false;
        QTest::newRow("step test, page deleted") << false << true;
        QTest::newRow("full test, board reset") << true << false;
        QTest::newRow("full test, page deleted") << true << true;
    }

    void deviceTestOutlivedByItsBoard()
    {
        QFETCH(bool, fullTest);
        QFETCH(bool, pageDeleted);
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->show();
        joinIm();
        context()->setConfigParam(QStringLiteral("usingFullDeviceTest"),
                                  fullTest ? QStringLiteral("true") : QStringLiteral("false"));
        const auto mainWindow = MainWindow::instance() ? nullptr : std::make_unique<MainWindow>();
        // The test shows only over a main window that can take it.
        QVERIFY2(MainWindow::instance()->canShowModalDialog(),
                 qPrintable(QStringLiteral("the main window holds a modal dialog already: ") +
                            (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->objectName()
                                                               : QStringLiteral("none active"))));
        // Looks the test up among the visible top-level windows at each call, so no pointer to a
        // dialog that may have been deleted is kept. A dialog is a window of its own even with a
        // parent, so both kinds are found.
        const auto openTest = [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("deviceTestDialog") && widget->isVisible()) {
                    return qobject_cast<QDialog *>(widget);
                }
            }
            return static_cast<QDialog *>(nullptr);
        };
        // The user acts on the test once it shows, from the event loop it
        // runs: the board reset, or its page dropped and gone, then the test
        // closed if it is still open. What else ends the test first is told
        // on failure.
        LogCapture log;
        bool shown = false;
        // Does nothing when the test has already ended along with the board.
        const auto closeOpenTest = [&] {
            if (QDialog *open = openTest()) {
                open->reject();
            }
        };
        // What the user does is cancelled with this when the test function
        // ends, the page's end included, however late it comes.
        QObject actions;
        // The show event may come more than once; the flag makes the user's action happen only the
        // first time. The action is put off with a timer of 0 ms, so the show is finished before
        // the board is taken away.
        DeviceTestWatch watch([&] {
            if (shown) {
                return;
            }
            shown = true;
            QTimer::singleShot(0, &actions, [&, pageDeleted] {
                if (pageDeleted) {
                    // As the main window drops a page: later, from the event
                    // loop. Only once it is gone does the user close a test
                    // that outlived it.
                    ClassRoomPage *page = m_page.release();
                    // destroyed() is emitted while the page is still being taken down, so closing
                    // the test is put off once more until that is over.
                    connect(page, &QObject::destroyed, &actions,
                            [&] { QTimer::singleShot(0, &actions, closeOpenTest); });
                    page->deleteLater();
                } else {
                    m_board->reset();
                    QTimer::singleShot(0, &actions, closeOpenTest);
                }
            });
        });
        // Safety net: a test that nothing ends fails instead of holding the run.
        bool netClosed = false;
        // An object of this function instead of a singleShot() call, so it can be stopped as soon
        // as the dialog returns and cannot act on a later test.
        QTimer net;
        net.setSingleShot(true);
        connect(&net, &QTimer::timeout, this, [&] {
            if (QDialog *open = openTest()) {
                netClosed = true;
                open->reject();
            }
        });
        net.start(60000 * sanitizerSlowdown);
        // Returns only when the test window has ended, so the actions above all happen inside this
        // call.
        m_board->showDeviceTestDialog(true);
        net.stop();
        // On failure the last 40 log lines are shown, or fewer if the log is shorter; qMax() keeps
        // the start from going below 0.
        QVERIFY2(shown, qPrintable(QStringLiteral("no device test showed; the log said:\n") +
                                   log.lines().mid(qMax(0, log.lines().size() - 40)).join(QLatin1Char('\n'))));
        QVERIFY(!netClosed);
        // The QPointer is null exactly when the page, and the board with it, was deleted; a reset
        // leaves the board in place.
        QCOMPARE(m_board.isNull(), pageDeleted);
        QVERIFY(!openTest());
        QVERIFY(MainWindow::instance()->canShowModalDialog());
    }

    // The content area and the separator line before the side frame hide
    // and show together; the side frame keeps its state. A one-to-one class
    // has a side frame of its own (in a one-to-many class the floating frame
    // takes its place and there is no line).
    void contentAreaHidesAndShows()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->show();
        auto *line = m_board->findChild<QWidget *>(QStringLiteral("classBoardSeparatorLine"));
        QVERIFY(line);
        QWidget *side = m_page->exploreFrame();
        QVERIFY(side);
        // Remembered instead of assumed to be shown, as the rule is only that the side frame does
        // not change.
        const bool sideShown = side->isVisible();
        QVERIFY(m_board->contentFrame()->isVisible() && line->isVisible());
        m_board->setContentAreaVisible(false);
        QVERIFY(!m_board->contentFrame()->isVisible());
        QVERIFY(!line->isVisible());
        QCOMPARE(side->isVisible(), sideShown);
        m_board->setContentAreaVisible(true);
        QVERIFY(m_board->contentFrame()->isVisible() && line->isVisible());
    }

    void flipsAndFullScreen()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->show();
        joinIm();
        QCOMPARE(m_board->contentMode(), 1);
        m_board->flipContentToSlide();
        // Mode 1 is the video and mode 2 the slides; the whiteboard panel is visible only in the
        // second.
        QCOMPARE(m_board->contentMode(), 2);
        QVERIFY(m_board->whiteBoardPanel()->isVisible());
        m_board->flipContentToVideo();
        QCOMPARE(m_board->contentMode(), 1);
        QVERIFY(!m_board->whiteBoardPanel()->isVisible());

        // The recorder is told of each resize while the class is on.
        ObsRecorderWindow recorder;
        RecordAdapter::instance()->initialize();
        m_board->showFullscreen();
        m_board->showNormal();
        // Time for a message that should not come, because the class is still waiting.
        QTest::qWait(100);
        QCOMPARE(recorder.posted.count(1035), 0);
        // The status is changed on the class itself, without a new join, so the next two resizes
        // count as taking place during the class.
        context()->currentClass()->setStatus(2);
        m_board->showFullscreen();
        m_board->showNormal();
        // One message for entering full screen and one for going back to normal.
        QTRY_COMPARE(recorder.posted.count(1035), 2);
        // The adapter is a single instance that outlives this test, while the recorder window ends
        // with it.
        RecordAdapter::instance()->uninitialize();
    }

    // In a large class the student's board swaps the welcome text it was asked for: it announces
    // and shows "waitingForLargeClass" instead.
    void largeClassWaitingMask()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("largeClass"), 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        QSignalSpy largeMask(NotificationCenter::instance(), &NotificationCenter::signal_largeClassMask);
        m_board->showWaitingMask(QStringLiteral("welcomeToClassRoom"));
        QCOMPARE(largeMask.count(), 1);
        QCOMPARE(largeMask.first().first().toString(), QStringLiteral("waitingForLargeClass"));
        QVERIFY(m_board->maskFrame()->findChild<QFrame *>(QStringLiteral("whiteboardMaskFrame")));
        auto *title = m_board->maskFrame()->findChild<QLabel *>(QStringLiteral("classRoomMaskTitleLabel"));
        QCOMPARE(title->text(), UiResourceManager::instance()->getString(QStringLiteral("waitingForLargeClass")));
    }

    // A large class shows one student at a time: the next student's stream
    // takes the place of the last.
    void aSecondLargeClassStudentReplacesTheFirst()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("largeClass"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        QTRY_VERIFY(StreamSession::current()->isInStreamRoom());
        // Counted before the peers arrive, so the check at the end measures only what the two
        // students added.
        const int playersBefore = VedraMediaSdk::Test::livePlayers();
        emit StreamSession::current()->signal_streamAdded(
            streamMessage(QStringLiteral("s2"), QStringLiteral("student"), QStringLiteral("s2_1"), 3, 2));
        QVERIFY(m_board->playerEntry(QStringLiteral("s2_1")));
        emit StreamSession::current()->signal_streamAdded(
            streamMessage(QStringLiteral("s3"), QStringLiteral("student"), QStringLiteral("s3_1"), 3, 2));
        QVERIFY(!m_board->playerEntry(QStringLiteral("s2_1")));
        QVERIFY(m_board->playerEntry(QStringLiteral("s3_1")));
        QCOMPARE(m_board->playerEntries().size(), 1);
        // The first student's player is given up with a deferred delete; once that is through,
        // exactly one player more than before may be alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE(VedraMediaSdk::Test::livePlayers(), playersBefore + 1);
    }

    // A stream room that cannot be entered: a teacher with a second service
    // to switch to is told so; with one service there is nothing to offer.
    void aFailedStreamRoomEntry_data()
    {
        QTest::addColumn<QString>("services");
        QTest::addColumn<bool>("toast");
        QTest::newRow("two services") << "agora;rtc" << true;
        QTest::newRow("one service") << "rtc" << false;
    }

    void aFailedStreamRoomEntry()
    {
        QFETCH(QString, services);
        QFETCH(bool, toast);
        // Set before the page is made, so the list of services is settled when the board is built
        // and joins.
        context()->setConfigParam(QStringLiteral("streamSdkOptions"), services);
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The settings are split at semicolons: "agora;rtc" holds one and must give two services,
        // "rtc" holds none and gives one.
        QCOMPARE(context()->streamServiceList().size(), services.count(QLatin1Char(';')) + 1);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        joinIm();
        QTRY_VERIFY(StreamSession::current()->isInStreamRoom());
        const QString text = UiResourceManager::instance()->getString(QStringLiteral("avInitErrorToChangeStream"));
        QVERIFY(!ToastTipManager::instance()->isTipShowing(text));
        // An empty room id reports that the entry failed.
        emit StreamSession::current()->signal_enteredStreamRoom(QString());
        QCOMPARE(ToastTipManager::instance()->isTipShowing(text), toast);
    }

    // One floating window: the same member keeps its first source, another
    // member takes the window over; hiding keeps it, a reset removes it.
    void floatingPreviewShowsOneMember()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        joinIm();
        QTRY_VERIFY(StreamSession::current()->isInStreamRoom());
        for (const char *id : {"s2", "s3"}) {
            emit StreamSession::current()->signal_streamAdded(
                streamMessage(QLatin1String(id), QStringLiteral("student"), QLatin1String(id) + QStringLiteral("_1"), 3, 2));
        }
        PlayerEntry *first = m_board->playerEntry(QStringLiteral("s2_1"));
        PlayerEntry *second = m_board->playerEntry(QStringLiteral("s3_1"));
        QVERIFY(first && second && first->user() && second->user());
        // Counts the floating windows of the whole application, hidden ones included; each
        // comparison adds 0 or 1.
        const auto windows = [] {
            int count = 0;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                count += qobject_cast<FloatPreviewFrame *>(widget) != nullptr;
            }
            return count;
        };

        PreviewVideoHolder *shown =
            m_board->showFloatPreview(first->user(), first->player(), VideoHolder::PlayerSource, 3);
        QVERIFY(shown);
        QCOMPARE(shown->userId(), QStringLiteral("s2"));
        QCOMPARE(shown->source(), first->player());
        // Asking again for the same member returns the same holder and ignores the new source and
        // type: it keeps the first player and type 3.
        QCOMPARE(m_board->showFloatPreview(first->user(), second->player(), VideoHolder::PlayerSource, 1), shown);
        QCOMPARE(shown->source(), first->player());
        QCOMPARE(shown->streamTypes(), 3u);

        // For another member the window is taken over completely, with that member's id, player
        // and type 1, and no second window may appear.
        shown = m_board->showFloatPreview(second->user(), second->player(), VideoHolder::PlayerSource, 1);
        QVERIFY(shown);
        QCOMPARE(shown->userId(), QStringLiteral("s3"));
        QCOMPARE(shown->source(), second->player());
        QCOMPARE(shown->streamTypes(), 1u);
        QCOMPARE(windows(), 1);

        m_board->hideFloatPreview();
        // Hiding keeps the window for its next use; only the reset below deletes it, through a
        // deferred delete that is carried out before the count.
        QCOMPARE(windows(), 1);
        m_board->reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(windows(), 0);
    }
};

// QTEST_MAIN makes the QApplication that the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestClassBoard)
#include "tst_classboard.moc"
