// A large-class student watching the teacher's line on the VedraMedia
// stand-in's cloud, with a real teacher (a lumora_member process) on the
// signalling server: the student picks another line in the line chooser and
// sees it play; the teacher's second connection goes and the teacher stays;
// the teacher drops off the server and comes back.
#include "studentroom.h"

#include "mainwindowfixture.h"

#include "app/mainwindow.h"
#include "model/notificationcenter.h"
#include "stream/largeclasslinemanager.h"
#include "platform/vedramedia/vedramediatest.h"
#include "preview/networkpopupview.h"
#include "stream/playeradapter.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamsession.h"

#include <QJsonArray>
#include <QPushButton>

namespace {

const QString mixUrl = QStringLiteral("rtmp://127.0.0.1/origin/42_1");
const std::string firstLine = "rtmp://127.0.0.1/first/42_1";
const std::string secondLine = "rtmp://127.0.0.1/second/42_1";

bool plays(const std::string &url)
{
    for (const VedraMediaSdk::Test::PlayerState &state : VedraMediaSdk::Test::playerStates(url)) {
        if (state.playing && state.attached)
            return true;
    }
    return false;
}

} // namespace

class TestStudentLargeClassLine : public QObject
{
    Q_OBJECT

private:
    StudentRoom m_room;
    std::unique_ptr<MainWindowFixture> m_windows;

    PlayerAdapter *player() const { return m_room.playerOf(mixUrl); }

    bool maskShown() const { return m_room.board->maskFrame() && m_room.board->maskFrame()->isVisible(); }

    bool announceMix()
    {
        return m_room.teacher->run(StudentRoom::cmd("addLargeClassStream", {{"url", mixUrl}, {"teacherUrl", "cam-t1"}})) &&
               QTest::qWaitFor([&] { return player() != nullptr; }, waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_room.start());
        m_windows = std::make_unique<MainWindowFixture>();
        QVERIFY(MainWindow::instance());
        VedraMediaSdk::Test::reset();
        VedraMediaSdk::Test::publishRemote(mixUrl.toStdString(), 320, 180, 15, 500);
        VedraMediaSdk::Test::publishRemote(firstLine, 320, 180, 15, 500);
        VedraMediaSdk::Test::publishRemote(secondLine, 320, 180, 15, 500);
        QVERIFY(m_room.enter(QStringLiteral("largeClass"), {}, [] {
            ClientContext::instance()->setStreamService(QStringLiteral("vm"));
            StreamContextManager::instance()->initializeStreamContext();
            StreamContextManager::instance()->updateStreamContext(false);
            QTRY_VERIFY_WITH_TIMEOUT(StreamSession::current(), waitMs);
        }));
        QCOMPARE(ClientContext::instance()->classMode(), 3);
        const QJsonArray lines{
            QJsonObject{{"url", "rtmp://127.0.0.1/first/{sid}"}, {"weight", 20}, {"supplier", 3}, {"name", "first"}},
            QJsonObject{{"url", "rtmp://127.0.0.1/second/{sid}"}, {"weight", 10}, {"supplier", 4}, {"name", "second"}}};
        LargeClassLineManager::instance()->parseBackupLines(
            StudentRoom::compact(QJsonObject{{"new_pull_list", lines}}));
        QVERIFY(announceMix());
        QTRY_VERIFY_WITH_TIMEOUT(player() && plays(player()->url().toStdString()), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!maskShown(), waitMs);
    }

    void cleanupTestCase()
    {
        m_room.stop();
        m_windows.reset();
        VedraMediaSdk::Test::stopRemote(mixUrl.toStdString());
        VedraMediaSdk::Test::stopRemote(firstLine);
        VedraMediaSdk::Test::stopRemote(secondLine);
    }

    // The line chooser lists the class's lines; picking the other one masks
    // the video, plays that line, reports the change by supplier and lifts
    // the mask at the line's first picture.
    void chosenLinePlays()
    {
        // The teacher's stream plays through the class's heaviest line, not
        // from the address the teacher announced.
        QCOMPARE(player()->url(), QString::fromStdString(firstLine));
        QVERIFY(plays(firstLine));
        QVERIFY(!plays(mixUrl.toStdString()));
        QSignalSpy masks(NotificationCenter::instance(), &NotificationCenter::signal_largeClassMask);
        auto *chooser = new NetworkPopupView(MainWindow::instance());
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setup(mixUrl, {QStringLiteral("changeStreamService")});
        const QList<QPair<QString, QString>> channels = chooser->channels();
        QCOMPARE(channels.size(), 2);
        QCOMPARE(channels.at(1).first, QStringLiteral("rtmp://127.0.0.1/second/{sid}"));
        chooser->showAt(MainWindow::instance());
        QPushButton *second = nullptr;
        for (QPushButton *button : chooser->findChildren<QPushButton *>()) {
            if (button->text() == channels.at(1).second)
                second = button;
        }
        QVERIFY(second);
        const int changes = m_room.reports(QStringLiteral("1005")).size();
        second->click();

        QTRY_VERIFY_WITH_TIMEOUT(plays(secondLine), waitMs);
        QVERIFY(!plays(firstLine));
        QCOMPARE(player()->url(), QString::fromStdString(secondLine));
        QVERIFY(masks.contains(QVariantList{QStringLiteral("chaningStreamServiceHint")}));
        QTRY_VERIFY_WITH_TIMEOUT(!maskShown(), waitMs);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("lastPlayCdnForLargeClass")),
                 QStringLiteral("rtmp://127.0.0.1/second/{sid}"));
        QTRY_COMPARE_WITH_TIMEOUT(m_room.reports(QStringLiteral("1005")).size(), changes + 1, waitMs);
        const QUrlQuery report = m_room.reports(QStringLiteral("1005")).constLast();
        QCOMPARE(report.queryItemValue(QStringLiteral("fromline")), QStringLiteral("3"));
        QCOMPARE(report.queryItemValue(QStringLiteral("toline")), QStringLiteral("4"));
    }

    // The teacher holds a second connection (another device, or its client
    // back after a drop before the server noticed the old socket): that one
    // going is no absence of the teacher, whose line plays on unmasked.
    void theTeachersSecondConnectionGoingIsNoAbsence()
    {
        const std::string line = player()->url().toStdString();
        QSignalSpy offline(NotificationCenter::instance(), &NotificationCenter::signal_TeacherOffLine);
        SignallingPeer device;
        QVERIFY(device.start() && device.connectTo(m_room.server.url()));
        QCOMPARE(device.enter(m_room.teacherId, QStringLiteral("1"), m_room.room).value("code").toInt(), 0);
        const int gone = m_room.server.count(QStringLiteral("disconnect"));
        device.close();
        QVERIFY(m_room.server.waitFor(QStringLiteral("disconnect"), QString(), gone + 1));
        // What the server told the student of it came before the teacher's next message.
        QVERIFY(m_room.flushed());
        QCOMPARE(offline.count(), 0);
        QVERIFY(!maskShown());
        QVERIFY(plays(line));
    }

    // The teacher's connection drops: the teacher-out mask covers the video
    // and the line stops; the teacher comes back: the line plays again and
    // the mask goes.
    void teacherGoesOfflineAndComesBack()
    {
        const std::string line = player()->url().toStdString();
        QVERIFY(plays(line));
        // What the student sees while the teacher is away, read when the
        // board has handled the teacher's absence (the teacher may be back
        // before a poll would look).
        QString awayMask;
        bool awayMaskShown = false;
        bool awayPlays = true;
        QObject witness;
        connect(NotificationCenter::instance(), &NotificationCenter::signal_TeacherOffLine, &witness, [&] {
            awayMask = m_room.board->maskKey();
            awayMaskShown = maskShown();
            awayPlays = plays(line);
        });
        QSignalSpy back(NotificationCenter::instance(), &NotificationCenter::signal_TeacherJoin);
        // The teacher's transport drops and its first attempt to come back
        // is refused: the teacher is away for a while, then returns by itself.
        m_room.server.refuseAuth(1, m_room.teacherId, true);
        m_room.server.closeTransport(m_room.teacherId);
        QTRY_COMPARE_WITH_TIMEOUT(awayMask, QStringLiteral("teacherOutofClassRoom"), waitMs);
        QVERIFY(awayMaskShown);
        QVERIFY(!awayPlays);

        QTRY_VERIFY_WITH_TIMEOUT(!back.isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(player() && plays(player()->url().toStdString()), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!maskShown(), waitMs);
    }
};

QTEST_MAIN(TestStudentLargeClassLine)
#include "tst_studentlargeclassline.moc"
