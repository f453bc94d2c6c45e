// The replay of a finished class in the real Lumora program under Xvfb with
// a compositing manager: a student of a finished class with server recording
// and the VLC player configured watches the recording that a local media
// server (byte ranges, as a media server serves) hands out. The film moves
// inside the main window, and the player switch by the replay bar's button
// (the X server's own pointer) goes on in the Qt player where VLC was. A
// film without sound plays to its end; where libvlc cannot start the replay
// still ends its recovery; the quit question answers the keyboard.
#include "lumorafixture.h"
#include "xwindows.h"

#include "mediafixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;
const QString kReplayStatusPath = QStringLiteral("/stream/info");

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

// The middle of the header's replay line button as the grab shows it: a
// white 110 x 26 button with a 1 px #dadada border rounded by 8 px; a null
// point while none shows. Found by its top and bottom border lines, 25 px
// apart, in the header's band.
QPoint lineButton(const QImage &grab)
{
    const QRgb border = qRgb(0xda, 0xda, 0xda);
    const auto isBorder = [&](int x, int y) { return (grab.pixel(x, y) & 0xffffff) == (border & 0xffffff); };
    for (int y = 0; y + 25 < qMin(grab.height(), 160); ++y) {
        int run = 0;
        for (int x = 0; x < grab.width(); ++x) {
            run = isBorder(x, y) ? run + 1 : 0;
            // The straight part of the top border, then the same below.
            if (run >= 90 && (x + 1 == grab.width() || !isBorder(x + 1, y))) {
                const int left = x - run + 1;
                bool bottom = true;
                for (int i = left; i <= x && bottom; ++i) {
                    bottom = isBorder(i, y + 25);
                }
                if (bottom) {
                    return QPoint((left + x) / 2, y + 13);
                }
            }
        }
    }
    return QPoint();
}

// Where the picture shows in the grab: the opaque pixels of the picture
// file, each within a few levels (the replay window lays a nearly clear
// black over it); a null point when it does not show.
QPoint findPicture(const QImage &grab, const QImage &picture)
{
    QList<QPoint> opaque;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) == 255) {
                opaque << QPoint(x, y);
            }
        }
    }
    if (opaque.isEmpty()) {
        return QPoint();
    }
    const auto near = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 6 && qAbs(qGreen(a) - qGreen(b)) <= 6 && qAbs(qBlue(a) - qBlue(b)) <= 6;
    };
    // A few pixels spread over the picture first, then every one.
    QList<QPoint> probes;
    for (int i = 0; i < 8; ++i) {
        probes << opaque.at(i * (opaque.size() - 1) / 7);
    }
    for (int y = 0; y + picture.height() <= grab.height(); ++y) {
        for (int x = 0; x + picture.width() <= grab.width(); ++x) {
            const auto matches = [&](const QPoint &p) {
                return near(grab.pixel(x + p.x(), y + p.y()), picture.pixel(p));
            };
            if (std::all_of(probes.begin(), probes.end(), matches) &&
                std::all_of(opaque.begin(), opaque.end(), matches)) {
                return QPoint(x, y);
            }
        }
    }
    return QPoint();
}

// Whether a sound card or a sound server is there for the client (whose
// runtime folder is the test's).
bool machineCanPlaySound()
{
    QFile cards(QStringLiteral("/proc/asound/cards"));
    const bool card = cards.open(QIODevice::ReadOnly) && !cards.readAll().contains("no soundcards");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return card || !qEnvironmentVariableIsEmpty("PULSE_SERVER") ||
           (!runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/pulse/native")));
}

// The actions of the replay's report records (module "replay", code 59) in
// the order the client numbered them.
QStringList replayActions(const QList<HttpFakeRequest> &requests)
{
    QList<QPair<int, QString>> numbered;
    for (const HttpFakeRequest &request : requests) {
        if (request.query.queryItemValue(QStringLiteral("module")) == QLatin1String("replay") &&
            request.query.queryItemValue(QStringLiteral("code")) == QLatin1String("59")) {
            numbered << qMakePair(request.query.queryItemValue(QStringLiteral("id")).toInt(),
                                  request.query.queryItemValue(QStringLiteral("action")));
        }
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList actions;
    for (const auto &record : numbered) {
        actions << record.second;
    }
    return actions;
}

// How much of the film the replay bar's slider shows played, read in the rows
// around point's, left of it: the slider's played part (#5fa2ee) over its
// whole length (with the part still to play, #cdcdcd); -1 while no slider
// shows there.
double playedPart(const QImage &grab, const QPoint &point)
{
    const auto near = [](QRgb pixel, QRgb colour) {
        return qAbs(qRed(pixel) - qRed(colour)) <= 8 && qAbs(qGreen(pixel) - qGreen(colour)) <= 8 &&
               qAbs(qBlue(pixel) - qBlue(colour)) <= 8;
    };
    int bestPlayed = 0;
    int bestWhole = 0;
    for (int y = qMax(0, point.y() - 4); y <= qMin(grab.height() - 1, point.y() + 4); ++y) {
        int played = 0;
        int whole = 0;
        for (int x = 0; x < qMin(point.x(), grab.width()); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            const bool isPlayed = near(pixel, qRgb(0x5f, 0xa2, 0xee));
            played += isPlayed;
            whole += isPlayed || near(pixel, qRgb(0xcd, 0xcd, 0xcd));
        }
        if (whole > bestWhole) {
            bestPlayed = played;
            bestWhole = whole;
        }
    }
    return bestWhole < 100 ? -1 : double(bestPlayed) / bestWhole;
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

    // A student of a finished one-to-many class with server recording and
    // the VLC player, its replay at the media server; moreSettings further
    // settings (JSON members after a comma, or empty).
    // film: the recording's name at the media server, without ".mp4";
    // server: the replay line, the media server's own by default.
    QProcess *startReplay(const QString &moreSettings, const QString &film = QStringLiteral("film"),
                          const QString &server = QString())
    {
        m_server->setReply(QStringLiteral("POST"), kReplayStatusPath,
                           HttpFakeReply::json(QStringLiteral(R"({"status":1,"data":{"can_replay":"1","status":"1",)"
                                                              R"("lesson_id":"lesson-7","play_url":"%1"}})")
                                                   .arg(film)
                                                   .toUtf8()));
        return startOneToManyClass(testUser(), 2,
                                   QStringLiteral("\"enableServerRecord\":\"true\",\"replayReadyTime\":\"0\","
                                                  "\"replayServerUrl\":\"%1\",\"mediaPlayer\":\"VLC\"%2")
                                       .arg(server.isEmpty() ? m_media.server.baseUrl() : server, moreSettings));
    }

    // The players' and the replay window's last log lines, for a failure's message.
    QString replayLines() const
    {
        QStringList lines;
        for (const QString &line : logLines()) {
            if (line.contains(QLatin1String("Player::")) || line.contains(QLatin1String("Replayer"))) {
                lines << line;
            }
        }
        return lines.mid(qMax(0, lines.size() - 30)).join(QLatin1Char('\n'));
    }

    int logCount(const QString &text) const
    {
        const QStringList lines = logLines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_media.make() && m_media.makeFilm(), "gst-launch-1.0 could not make the film");
        // The ball film without its sound: a silent screen recording.
        QProcess tool;
        tool.start(QStringLiteral("gst-launch-1.0"),
                   {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=500"),
                    QStringLiteral("pattern=ball"), QStringLiteral("!"),
                    QStringLiteral("video/x-raw,width=320,height=240,framerate=25/1"), QStringLiteral("!"),
                    QStringLiteral("x264enc"), QStringLiteral("speed-preset=ultrafast"),
                    QStringLiteral("key-int-max=25"), QStringLiteral("!"), QStringLiteral("mp4mux"),
                    QStringLiteral("faststart=true"), QStringLiteral("!"), QStringLiteral("filesink"),
                    QStringLiteral("location=") + m_media.path(QStringLiteral("silent.mp4"))});
        QVERIFY2(tool.waitForFinished(60000) && tool.exitCode() == 0, "gst-launch-1.0 could not make the silent film");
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
        QProcess *client = startReplay(QString());
        QVERIFY(client);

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
        bool moved = false;
        QTRY_VERIFY_WITH_TIMEOUT(moved || (moved = grabMainWindow() != first), kProgramWaitMs);

        // The film goes back to its start as it loads and plays on from
        // there: the bar's slider, which the pointer over the bar keeps in
        // view, shows two of its 20 seconds played before the switch. The
        // pointer comes from the side, as a hand does, and clicks.
        // The check is kept once met: QTRY looks again after its loop, and a
        // grab taken while the compositor redraws may miss the bar.
        const QPoint switchButton(popup.right() + 1 - 23, popup.bottom() + 1 - 5 + 10);
        int nudge = 0;
        const auto showsTwoSeconds = [&] {
            return xdotool({QStringLiteral("mousemove"), QString::number(switchButton.x() - 30 - nudge++ % 2),
                            QString::number(switchButton.y())}) &&
                   playedPart(grabMainWindow(), switchButton) >= 0.1;
        };
        bool twoSecondsShown = false;
        QTRY_VERIFY2_WITH_TIMEOUT(twoSecondsShown || (twoSecondsShown = showsTwoSeconds()),
                                  qPrintable(QStringLiteral("the bar at %1,%2 shows %3 played\n")
                                                 .arg(switchButton.x())
                                                 .arg(switchButton.y())
                                                 .arg(playedPart(grabMainWindow(), switchButton)) +
                                             replayLines()),
                                  kProgramWaitMs);
        const int before = logLines().size();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(switchButton.x()),
                         QString::number(switchButton.y()), QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("Replayer: core-media-player-Qt")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(resumedAt(before) >= 0, kProgramWaitMs);
        // The Qt player goes on where the film was, not from its start.
        QVERIFY2(resumedAt(before) > 0, qPrintable(QString::number(resumedAt(before))));
        const QImage afterSwitch = grabMainWindow();
        bool movesAfterSwitch = false;
        QTRY_VERIFY_WITH_TIMEOUT(movesAfterSwitch || (movesAfterSwitch = grabMainWindow() != afterSwitch),
                                 kProgramWaitMs);
        QCOMPARE(client->state(), QProcess::Running);

        // Both players played the film's sound. libasound's own messages
        // never reach the terminal; on a machine without a sound card (and
        // no sound server) the client says once that it plays without sound.
        QVERIFY2(!m_stderr.contains("ALSA lib") && !m_stderr.contains("Unknown PCM"), m_stderr.left(2000).constData());
        if (!machineCanPlaySound()) {
            QCOMPARE(m_stderr.count("no usable audio device"), 1);
        }
    }

    // A recording without a sound track plays to its end, which the window
    // shows as an end (its large play button), not as a failure; the replay
    // is reported before its play.
    void aFilmWithoutSoundPlaysToItsEnd()
    {
        QImage playButton(QStringLiteral(LUMORA_RESOURCES "/images/icon/large_icon_play.png"));
        QVERIFY(!playButton.isNull());
        playButton = playButton.convertToFormat(QImage::Format_ARGB32);
        QProcess *client = startReplay(QString(), QStringLiteral("silent"));
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("Player::loaded:lesson-7")), kProgramWaitMs);
        QCOMPARE(replayActions(m_server->requests()).mid(0, 2), (QStringList{"replay", "play"}));
        QVERIFY(findPicture(grabMainWindow(), playButton).isNull());
        // Twenty seconds of film.
        QTRY_VERIFY_WITH_TIMEOUT(!findPicture(grabMainWindow(), playButton).isNull(), kProgramWaitMs);
        // The button shows at once; the log reaches its file up to a second
        // after a line (later on a busy machine).
        QTRY_VERIFY2_WITH_TIMEOUT(logHolds(QStringLiteral("VLCMediaPlayer::playEnd()")), qPrintable(replayLines()),
                                  kProgramWaitMs);
        QVERIFY2(!logHolds(QStringLiteral("Replayer::displayErrorMessage")),
                 qPrintable(logLines().filter(QStringLiteral("displayErrorMessage")).join(QLatin1Char('\n'))));
        QVERIFY(!logHolds(QStringLiteral("Abnormal End")));
        QCOMPARE(client->state(), QProcess::Running);
    }

    // libvlc cannot start (its plugins are not beside its core): the Qt
    // player the factory gives instead finds no recording (404), the window
    // switches players once, finds no VLC again, has no http retry for an
    // http line and shows the failure: one replay at the report server,
    // where each error used to switch and replay again.
    void anEngineThatCannotStartEndsItsRecovery()
    {
        QTemporaryDir brokenVlc;
        QVERIFY(brokenVlc.isValid());
        const QDir libDir(QStringLiteral(VLC_LIBDIR));
        const QStringList cores = libDir.entryList({QStringLiteral("libvlccore.so*")}, QDir::Files);
        QVERIFY2(!cores.isEmpty(), VLC_LIBDIR);
        for (const QString &core : cores) {
            QVERIFY(QFile::copy(libDir.filePath(core), brokenVlc.filePath(core)));
        }
        const QByteArray libraryPath = qgetenv("LD_LIBRARY_PATH");
        qputenv("LD_LIBRARY_PATH", brokenVlc.path().toUtf8());
        QProcess *client = startReplay(QString(), QStringLiteral("gone"));
        qputenv("LD_LIBRARY_PATH", libraryPath);
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("player cannot start here")), kProgramWaitMs);
        QVERIFY(logHolds(QStringLiteral("libvlc could not start")));
        // The first player and one switch, each asking libvlc once (the log
        // file is written within a second).
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("VLCMediaPlayer::createCorePlayer()")), 2, kProgramWaitMs);
        QVERIFY(m_media.requestsFor(QStringLiteral("gone.mp4")) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(replayActions(m_server->requests()).count(QStringLiteral("replay")), 1,
                                  kProgramWaitMs);
        QCOMPARE(client->state(), QProcess::Running);
    }

    // Closing the window in class asks first; the question's default
    // button, its OK, answers Return, Enter and Space, and the client ends.
    void theQuitQuestionAnswersTheKeyboard_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Return") << "Return";
        QTest::newRow("Enter") << "KP_Enter";
        QTest::newRow("Space") << "space";
    }

    void theQuitQuestionAnswersTheKeyboard()
    {
        QFETCH(QString, key);
        QProcess *client = startReplay(QString());
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("Player::loaded:lesson-7")), kProgramWaitMs);
        const qint64 pid = programPid(client);
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::coversTheScreen(pid), kProgramWaitMs);
        quint64 mainWindow = 0;
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(pid)) {
            if (xwindows::frameGeometry(window.id).size() == QSize(1920, 1080)) {
                mainWindow = window.id;
            }
        }
        QVERIFY(mainWindow);
        QVERIFY(xwindows::requestClose(mainWindow));
        QTRY_VERIFY_WITH_TIMEOUT(!xwindows::confirmDialogButton(pid).isNull(), kProgramWaitMs);
        QVERIFY(xdotool({QStringLiteral("key"), key}));
        QVERIFY2(client->waitForFinished(kProgramWaitMs), "the client did not end");
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    }

    // Two replay lines, each a media server of its own serving the same
    // film: the header's line button opens the chooser, and choosing
    // Channel2 replays from the second server.
    void aLineChangeReplaysFromTheOtherLine()
    {
        MediaFixtures otherLine;
        QVERIFY(otherLine.share(m_media));
        QProcess *client = startReplay(
            QStringLiteral(",\"vodUrls\":\"%1;%2\"").arg(m_media.server.baseUrl(), otherLine.server.baseUrl()));
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("Player::loaded:lesson-7")), kProgramWaitMs);
        QVERIFY(m_media.requestsFor(QStringLiteral("film.mp4")) > 0);
        QCOMPARE(otherLine.requestsFor(QStringLiteral("film.mp4")), 0);

        QPoint button;
        QTRY_VERIFY_WITH_TIMEOUT(!(button = lineButton(grabMainWindow())).isNull(), kProgramWaitMs);
        QVERIFY(xwindows::click(button));
        // Two lines: a 90 x 92 pop-up, centred 1 px below the button, with
        // Channel1 and Channel2 (70 x 30) 16 and 54 px from its top.
        quint64 chooser = 0;
        QTRY_VERIFY_WITH_TIMEOUT((chooser = xwindows::windowSized(programPid(client), {QSize(90, 92)})) != 0,
                                 kProgramWaitMs);
        const QRect popup = xwindows::frameGeometry(chooser);
        QCOMPARE(popup.top(), button.y() + 13 + 1);
        QVERIFY(xwindows::click(popup.topLeft() + QPoint(45, 54 + 15)));
        QTRY_VERIFY_WITH_TIMEOUT(otherLine.requestsFor(QStringLiteral("film.mp4")) > 0, kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            logHolds(QStringLiteral("ClassBoard::playbackChannelChanged:") + otherLine.server.baseUrl()),
            kProgramWaitMs);
        // The chooser closed after the choice.
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::windowSized(programPid(client), {QSize(90, 92)}), quint64(0),
                                  kProgramWaitMs);
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestLumoraReplay)
#include "tst_lumorareplay.moc"
