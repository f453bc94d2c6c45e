// A class given at start-up is entered: the real Lumora program under Xvfb,
// started in each start mode that names a class, reaches the class-join
// request at the fake business server and turns into the full-screen
// classroom page; a join answered "ok" without a usable class refuses. A class
// link forwarded to a running start-page client goes to its start page, which
// enters the class itself.
#include "lumorafixture.h"
#include "xwindows.h"

#include "platform/os/windowbus.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QUrl>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;
const QString kJoinPath = QStringLiteral("/tovanli/class/join");

} // namespace

class TestStartClass : public LumoraFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM))); }

    void cleanup()
    {
        const QStringList outside = tearDownRun();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void classGivenAtStartUpIsEntered_data()
    {
        QTest::addColumn<QString>("startMode");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("joinAnswer");
        QTest::addColumn<int>("joinRequests");
        QTest::addColumn<bool>("entered");
        const QStringList console{QStringLiteral("--app=1"), QStringLiteral("--user=") + compactJson(testUser()),
                                  QStringLiteral("--class=") + compactJson(testClass())};
        const QStringList web{webLink(QStringLiteral("sig-9"))};
        QTest::newRow("console") << "console" << console << joinAnswer() << 1 << true;
        // The test start's business service answers the join itself, by
        // design without a request.
        QTest::newRow("testisolated") << "testisolated" << console << joinAnswer() << 0 << true;
        QTest::newRow("web link") << "web" << web << joinAnswer() << 1 << true;
        // "ok" without a class record to enter is a refusal.
        QTest::newRow("web, data a string")
            << "web" << web << QByteArray("{\"status\":\"ok\",\"message\":\"ok\",\"data\":\"not-an-object\"}") << 1
            << false;
        QTest::newRow("web, data missing")
            << "web" << web << QByteArray("{\"status\":\"ok\",\"message\":\"ok\"}") << 1 << false;
    }

    void classGivenAtStartUpIsEntered()
    {
        QFETCH(QString, startMode);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, joinAnswer);
        QFETCH(int, joinRequests);
        QFETCH(bool, entered);
        QVERIFY(writeAppIni(startMode));
        // The test start reads the user's and the class's settings from the application folder.
        const QByteArray settings =
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\"}").arg(m_server->baseUrl()).toUtf8();
        QVERIFY(m_app->writeFile(QStringLiteral("user_config.ini"), settings));
        QVERIFY(m_app->writeFile(QStringLiteral("class_config.ini"), settings));
        serveClassSettings();
        m_server->setReply(QStringLiteral("POST"), kJoinPath, HttpFakeReply::json(joinAnswer));

        QProcess *client = start(arguments);
        if (entered) {
            QTRY_VERIFY_WITH_TIMEOUT(xwindows::coversTheScreen(programPid(client)), kProgramWaitMs);
            QCOMPARE(requestsTo(kJoinPath), joinRequests);
            QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined: classId=lesson-7")),
                                     kProgramWaitMs);
            QCOMPARE(client->state(), QProcess::Running);
            return;
        }
        // Refused: the "join failed" tip, then the program ends; no classroom.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kJoinPath), joinRequests, kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("--API: joinClassRoom error")), kProgramWaitMs);
        QVERIFY(!xwindows::coversTheScreen(programPid(client)));
        QVERIFY(!logHolds(QStringLiteral("BSRC_OK")));
        QVERIFY(!logHolds(QStringLiteral("MainWindow::classRoomJoined")));
        bool closedTip = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(programPid(client))) {
                    if (window.title == QLatin1String("Dialog")) {
                        closedTip = xwindows::requestClose(window.id);
                    }
                }
                return closedTip;
            }(),
            kProgramWaitMs);
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QVERIFY(!xwindows::coversTheScreen(programPid(client)));
    }

    void forwardedLinkIsEnteredByTheStartPage()
    {
        // The start page signs in; loaded with a class (its "classid"), it
        // enters that class itself.
        const QString page =
            QStringLiteral("<html><body><script>"
                           "webAdapter.loginResponse(JSON.stringify({id:'42',type:'student',name:'Z',token:'t'}));"
                           "if (/[?&]classid=/.test(location.search)) {"
                           "  new Image().src = '/withclass';"
                           "  webAdapter.joinClassRoomWithCallback(JSON.stringify(%1), '');"
                           "}</script></body></html>")
                .arg(compactJson(testClass()));
        serveClassSettings();
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           HttpFakeReply{200, page.toUtf8(), "text/html", {}, 0, false});
        QProcess *client = start();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::webViewLoadFinished")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("--userName=Z")), kProgramWaitMs);
        QCOMPARE(requestsTo(kJoinPath), 0);

        // A class link with a signature, as a web page hands it to a second start.
        QString classItem = compactJson(testClass());
        classItem.replace(QLatin1Char('"'), QLatin1Char('\''));
        const QString link = QStringLiteral("ovcr://start?app=1&usign=sig-5&class=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(classItem));
        QCOMPARE(run({link}), 0);

        // The start page is loaded once with the class and its join goes through.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/withclass")), 1, kProgramWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kJoinPath), 1, kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::coversTheScreen(programPid(client)), kProgramWaitMs);
        QVERIFY(!logHolds(QStringLiteral("canot enter room")));
        QCOMPARE(requestsTo(QStringLiteral("/withclass")), 1);
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestStartClass)
#include "tst_startclass.moc"
