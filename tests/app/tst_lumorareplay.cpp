// The replay of a finished class in the real Lumora program under Xvfb with
// a compositing manager: a student of a finished class with server recording
// and the VLC player configured watches the recording that a local media
// server (byte ranges, as a media server serves) hands out. The film moves
// inside the main window, and the player switch by the replay bar's button
// (the X server's own pointer) goes on in the Qt player where VLC was.
#include "lumorafixture.h"
#include "xwindows.h"

#include "mediafixtures.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;
const QString kReplayStatusPath = QStringLiteral("/stream/info");

QString encoded(const QJsonObject &object)
{
    return QString::fromLatin1(
        QUrl::toPercentEncoding(QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64())));
}

bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(20000) && tool.exitCode() == 0;
}

// The part of the screen the program's main window covers, as grabbed now.
QImage grabMainWindow()
{
    return xwindows::grabScreen().copy(QRect(0, 0, 1920, 1080));
}

} // namespace

class TestLumoraReplay : public LumoraFixture
{
    Q_OBJECT

    MediaFixtures m_media;
    QProcess m_compositor;

    // The position a "--seek to:" line of the log names after index from, or -1.
    qint64 resumedAt(int from) const
    {
        const QStringList lines = logLines();
        static const QRegularExpression seek(QStringLiteral("--seek to: (\\d+)"));
        for (int i = from; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = seek.match(lines.at(i));
            if (match.hasMatch()) {
                return match.captured(1).toLongLong();
            }
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_media.make() && m_media.makeFilm(), "gst-launch-1.0 could not make the film");
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(kProgramWaitMs));
    }

    void cleanupTestCase()
    {
        m_compositor.terminate();
        m_compositor.waitForFinished(kProgramWaitMs);
    }

    void init() { QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM))); }

    void cleanup()
    {
        const QStringList outside = tearDownRun();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void aStudentWatchesTheReplayOnVlcAndSwitchesPlayers()
    {
        QVERIFY(writeAppIni(QStringLiteral("web")));
        serveClassSettings();
        const QByteArray settings =
            QStringLiteral("{\"status\":1,\"message\":\"ok\",\"time\":\"2026-12-12 10:00:00\","
                           "\"data\":{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\","
                           "\"imPageUrl\":\"%1/im/chat.html\",\"enableServerRecord\":\"true\","
                           "\"replayReadyTime\":\"0\",\"replayServerUrl\":\"%2\",\"mediaPlayer\":\"VLC\"}}")
                .arg(m_server->baseUrl(), m_media.server.baseUrl())
                .toUtf8();
        for (const char *path : {"/service/ini/user", "/service/ini/class"}) {
            m_server->setReply(QStringLiteral("POST"), QString::fromLatin1(path),
                               HttpFakeReply{200, settings, "application/json", {}, 0, false});
        }
        // The join answers the class as finished (the server's status 2) and
        // one-to-many (category 3).
        QByteArray join = joinAnswer();
        join.replace("\"status\":1,", "\"status\":2,");
        join.replace("\"category\":\"1\"", "\"category\":\"3\"");
        m_server->setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), HttpFakeReply::json(join));
        m_server->setReply(QStringLiteral("POST"), kReplayStatusPath,
                           HttpFakeReply::json(R"({"status":1,"data":{"can_replay":"1","status":"1",)"
                                               R"("lesson_id":"lesson-7","play_url":"film"}})"));
        QJsonObject entry = testClass();
        entry.insert(QStringLiteral("status"), 3);
        entry.insert(QStringLiteral("category"), QStringLiteral("1vsN"));
        QProcess *client = start({QStringLiteral("ovcr://start?app=1&usign=sig-5&encodedata=1&user=%1&class=%2")
                                      .arg(encoded(testUser()), encoded(entry))});

        // VLC plays the media server's film.
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("Player::loaded:lesson-7")), kProgramWaitMs);
        QVERIFY(logHolds(QStringLiteral("VLCMediaPlayer::createCorePlayer()")));
        bool fetched = false;
        for (const HttpFakeRequest &request : m_media.server.requests()) {
            fetched = fetched || request.path == QLatin1String("/film.mp4");
        }
        QVERIFY(fetched);

        // The switch pop-up points at the bar's switch button (20 x 20, its
        // middle 23 px left of the pop-up's right edge, its top 5 px above the
        // pop-up's bottom). It shows for four seconds after the film loaded.
        QRect popup;
        QStringList seen; // the program's windows, for a failure's message
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(programPid(client))) {
                    const QRect frame = xwindows::frameGeometry(window.id);
                    seen << QStringLiteral("%1 %2,%3 %4x%5")
                                .arg(window.title)
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height());
                    if (frame.height() == 50 && (frame.width() == 311 || frame.width() == 226)) {
                        popup = frame;
                    }
                }
                return popup.isValid();
            }(),
            qPrintable(seen.mid(seen.size() - 8).join(QLatin1Char('|'))), kProgramWaitMs);

        // The moving ball: two grabs inside the main window differ.
        const QImage first = grabMainWindow();
        QVERIFY(!first.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(grabMainWindow() != first, kProgramWaitMs);

        // The pointer comes from the side, as a hand does, and clicks.
        const QPoint switchButton(popup.right() + 1 - 23, popup.bottom() + 1 - 5 + 10);
        const int before = logLines().size();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(switchButton.x() - 30),
                         QString::number(switchButton.y())}));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(switchButton.x()),
                         QString::number(switchButton.y()), QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("Replayer: core-media-player-Qt")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(resumedAt(before) >= 0, kProgramWaitMs);
        // The film ran since it loaded: the Qt player goes on from there.
        QVERIFY2(resumedAt(before) > 0, qPrintable(QString::number(resumedAt(before))));
        const QImage afterSwitch = grabMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(grabMainWindow() != afterSwitch, kProgramWaitMs);
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestLumoraReplay)
#include "tst_lumorareplay.moc"
