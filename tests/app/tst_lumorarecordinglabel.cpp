// The header's recording label of the real Lumora program under Xvfb: the
// teacher of an ongoing class with client recording on starts the recorder
// stand-in, which publishes and answers 1045; from then on the label's red
// dot blinks on the screen, shown in one grab and gone in one a second later.
#include "lumorafixture.h"
#include "programprocesses.h"
#include "xwindows.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <csignal>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;
// The dot's colour at its middle (resources/images/make_classtool_images.py).
const QColor DotColour(235, 64, 52);

QString encoded(const QJsonObject &object)
{
    return QString::fromLatin1(
        QUrl::toPercentEncoding(QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64())));
}

// Whether the screen shows the dot: its pixels in the top band, where the
// header lies.
// The client's device test window, known by its size (580 x 530, or 620
// wide in English); 0 when none shows.
quint64 deviceTestWindow(qint64 pid)
{
    for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(pid)) {
        const QSize size = xwindows::frameGeometry(window.id).size();
        if (size == QSize(580, 530) || size == QSize(620, 530)) {
            return window.id;
        }
    }
    return 0;
}

bool dotShown(const QImage &screen)
{
    for (int y = 0; y < qMin(screen.height(), 120); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixelColor(x, y) == DotColour) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class TestLumoraRecordingLabel : public LumoraFixture
{
    Q_OBJECT

    QList<qint64> recorders() const
    {
        return ::programProcesses(m_app->filePath(QStringLiteral("obs")) + QStringLiteral("/huxobs"));
    }

private slots:
    void init()
    {
        QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM)));
        // The recorder runs on past the client's tracer: no trace.
        m_traced = false;
    }

    void cleanup()
    {
        for (qint64 pid : recorders()) {
            ::kill(pid_t(pid), SIGKILL);
        }
        tearDownRun();
    }

    void theLabelBlinksWhileTheRecorderPublishes()
    {
        QVERIFY(writeAppIni(QStringLiteral("web")));
        serveClassSettings();
        const QByteArray settings =
            QStringLiteral("{\"status\":1,\"message\":\"ok\",\"time\":\"2026-12-12 10:00:00\","
                           "\"data\":{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\","
                           "\"imPageUrl\":\"%1/im/chat.html\",\"enableClientRecord\":\"true\"}}")
                .arg(m_server->baseUrl())
                .toUtf8();
        for (const char *path : {"/service/ini/user", "/service/ini/class"}) {
            m_server->setReply(QStringLiteral("POST"), QString::fromLatin1(path),
                               HttpFakeReply{200, settings, "application/json", {}, 0, false});
        }
        QByteArray join = joinAnswer();
        join.replace("\"category\":\"1\"", "\"category\":\"3\"");
        // Recorded by the client's recorder program (record mode 1).
        join.replace("\"record_mode\":0", "\"record_mode\":1");
        m_server->setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), HttpFakeReply::json(join));
        const QJsonObject teacher{{"id", "t42"}, {"type", "teacher"}, {"name", "Tess"}, {"token", "tok-t"}};
        QJsonObject entry = testClass();
        entry.insert(QStringLiteral("category"), QStringLiteral("1vsN"));
        entry.insert(QStringLiteral("status"), 2);
        QProcess *client = start({QStringLiteral("ovcr://start?app=1&usign=sig-3&encodedata=1&user=%1&class=%2")
                                      .arg(encoded(teacher), encoded(entry))});

        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        QVERIFY(!dotShown(xwindows::grabScreen()));
        // Closing the device test that entering opens (as a window manager's
        // close button does) lets the recording start.
        quint64 deviceTest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((deviceTest = deviceTestWindow(programPid(client))) != 0, kProgramWaitMs);
        QVERIFY(xwindows::requestClose(deviceTest));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("TeacherClassBoard::onRecordStarted")), kProgramWaitMs);
        // Shown in one grab, gone in the grab a second later, and back.
        QTRY_VERIFY_WITH_TIMEOUT(dotShown(xwindows::grabScreen()), 20000);
        QElapsedTimer sinceShown;
        sinceShown.start();
        QTRY_VERIFY_WITH_TIMEOUT(!dotShown(xwindows::grabScreen()), 20000);
        QVERIFY2(sinceShown.elapsed() < 4000, qPrintable(QString::number(sinceShown.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(dotShown(xwindows::grabScreen()), 20000);
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_MAIN(TestLumoraRecordingLabel)
#include "tst_lumorarecordinglabel.moc"
