// Where the teacher's stream shows in a large class, for the role the build
// names (LUMORA_LARGE_CLASS_ROLE): an assistant's board places it as a
// student's board does. The teacher is a lumora_member process on the real
// signalling server announcing the class's mixed stream; the board plays it
// from the class's heaviest line on the VedraMedia stand-in's cloud, and a
// screen grab shows it in the core video.
#include "studentroom.h"

#include "mainwindowfixture.h"

#include "app/mainwindow.h"
#include "classboard/assistant/assistantclassboard.h"
#include "model/user.h"
#include "stream/largeclasslinemanager.h"
#include "platform/vedramedia/vedramediatest.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QSet>

#ifndef LUMORA_LARGE_CLASS_ROLE
#error "LUMORA_LARGE_CLASS_ROLE must name the role"
#endif

namespace {

const QString mixUrl = QStringLiteral("rtmp://127.0.0.1/origin/42_1");
const std::string line = "rtmp://127.0.0.1/first/42_1";

bool plays(const std::string &url)
{
    for (const VedraMediaSdk::Test::PlayerState &state : VedraMediaSdk::Test::playerStates(url)) {
        if (state.playing && state.attached)
            return true;
    }
    return false;
}

QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// The stand-in's streams are moving grey bars: at least two grey levels
// across the middle of a grab that shows them, and the next grab differs.
bool showsMovingBars(const QRect &rect)
{
    const auto levels = [](const QImage &image) {
        QSet<int> found;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, image.height() / 2);
            if (qAbs(qRed(pixel) - qGreen(pixel)) < 8 && qAbs(qBlue(pixel) - qGreen(pixel)) < 8)
                found.insert(qGreen(pixel) / 32);
        }
        return found.size();
    };
    QImage first;
    if (!QTest::qWaitFor([&] { return (first = grabScreen(rect), levels(first) >= 2); }, waitMs))
        return false;
    return QTest::qWaitFor([&] { return grabScreen(rect) != first; }, waitMs);
}

} // namespace

class TestLargeClassPlacement : public QObject
{
    Q_OBJECT

private:
    StudentRoom m_room;
    std::unique_ptr<MainWindowFixture> m_windows;

    PlayerAdapter *player() const { return m_room.playerOf(mixUrl); }

private slots:
    void initTestCase()
    {
        m_room.role = QStringLiteral(LUMORA_LARGE_CLASS_ROLE);
        m_room.studentId = m_room.role == QLatin1String("assistant") ? QStringLiteral("a1") : QStringLiteral("s1");
        QVERIFY(m_room.start());
        m_windows = std::make_unique<MainWindowFixture>();
        QVERIFY(MainWindow::instance());
        // The video layer window the services draw into, over the screen;
        // the page stands alone here instead of in the main window.
        m_windows->show();
        m_windows->mainWindow->hide();
        m_windows->videoLayer->setGeometry(QGuiApplication::primaryScreen()->geometry());
        VedraMediaSdk::Test::reset();
        VedraMediaSdk::Test::publishRemote(mixUrl.toStdString(), 320, 180, 15, 500);
        VedraMediaSdk::Test::publishRemote(line, 320, 180, 15, 500);
        QVERIFY(m_room.enter(QStringLiteral("largeClass"), {}, [] {
            ClientContext::instance()->setStreamService(QStringLiteral("vm"));
            StreamContextManager::instance()->initializeStreamContext();
            StreamContextManager::instance()->updateStreamContext(false);
            QTRY_VERIFY_WITH_TIMEOUT(StreamSession::current(), waitMs);
        }));
        QCOMPARE(ClientContext::instance()->classMode(), 3);
        QCOMPARE(qobject_cast<AssistantClassBoard *>(m_room.board.data()) != nullptr,
                 m_room.role == QLatin1String("assistant"));
        LargeClassLineManager::instance()->parseBackupLines(StudentRoom::compact(QJsonObject{
            {"new_pull_list",
             QJsonArray{QJsonObject{
                 {"url", "rtmp://127.0.0.1/first/{sid}"}, {"weight", 20}, {"supplier", 3}, {"name", "first"}}}}}));
    }

    void cleanupTestCase()
    {
        m_room.stop();
        m_windows.reset();
        VedraMediaSdk::Test::stopRemote(mixUrl.toStdString());
        VedraMediaSdk::Test::stopRemote(line);
    }

    // The teacher announces the mixed stream: the board plays the class's
    // line, not the announced address, in the core video over the whole
    // content area (the whiteboard gives way), unmasked, and does not take
    // it for a screen the teacher shares.
    void teacherStreamFillsTheCoreVideo()
    {
        QVERIFY(
            m_room.teacher->run(StudentRoom::cmd("addLargeClassStream", {{"url", mixUrl}, {"teacherUrl", "cam-t1"}})));
        QTRY_VERIFY_WITH_TIMEOUT(player() && plays(line), waitMs);
        QCOMPARE(player()->url(), QString::fromStdString(line));
        QVERIFY(!plays(mixUrl.toStdString()));
        ClassBoard *board = m_room.board;
        QTRY_VERIFY_WITH_TIMEOUT(!board->maskFrame() || !board->maskFrame()->isVisible(), waitMs);
        QCOMPARE(board->contentMode(), 1);
        QCOMPARE(board->coreVideoHolder()->source(), static_cast<QObject *>(player()));
        QCOMPARE(board->coreVideoHolder()->user() ? board->coreVideoHolder()->user()->id() : QString(),
                 m_room.teacherId);
        QVERIFY(!ClientContext::instance()->classController()->isSharingScreen());
        // The service draws into the core video's canvas on the video layer
        // window, under the tile; the layer is raised over the lone page to
        // be seen.
        MainWindowPreviewFrame *core = board->coreVideoFrame();
        QVERIFY(core && core->isVisible());
        m_windows->videoLayer->raise();
        m_windows->videoLayer->repositionVideoCanvases();
        VideoCanvas *canvas = m_windows->videoLayer->canvasOf(core);
        QVERIFY(canvas);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->isVisible(), waitMs);
        QCOMPARE(canvas->size(), core->size());
        QVERIFY(showsMovingBars(QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size())));
    }
};

QTEST_MAIN(TestLargeClassPlacement)
#include "tst_largeclassplacement.moc"
