// The log file written around login, class join, token refresh and picture
// upload holds no token or password value.

#include "businessfixture.h"

#include "model/clientcontext.h"
#include "business/businessservice.h"
#include "foundation/filelogrecorder.h"
#include "report/logbridge.h"
#include "foundation/logrecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Shared by processLog().open() and logText(), so the text read back comes from the file this test
// opened.
const QString LogName = QStringLiteral("ovc_business_log_test.txt");

// Flushes first, because lines still buffered in the recorder would otherwise be missing from the
// file. A file that cannot be opened gives an empty text, which would pass a search for leaked
// values, so the test also looks for lines that must be present.
QString logText()
{
    processLog().flush();
    QFile file(FileLogRecorder::logFolder(LogSettings::client()) + LogName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Both tests follow one sequence on process-wide state: open the log, install the bridge's message
// handler, start the bridge, exercise the service in an inner block, then stop the bridge, restore
// the handler and read the file. They use different file names, so neither reads the other's
// lines.
class TestBusinessLog : public QObject
{
    Q_OBJECT

private slots:
    void noSecretReachesTheLogFile_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << "Tk-Secret-1";
        // Separators of queries, fragments and log pairs inside the token,
        // and a text that reads as an encoded "/".
        QTest::newRow("separators") << "Tk-Secret-1&d#e%2f g";
    }

    // The log lines of requests that carry the token (as a form field, a
    // query item and a Bearer header) keep their text with the token's value
    // masked whole.
    void noSecretReachesTheLogFile()
    {
        QFETCH(QString, token);
        processLog().open(LogName);
        QVERIFY(processLog().isOpen());
        // The previous handler is kept because it is process-wide and must be put back before the
        // next test runs.
        const QtMessageHandler previous = qInstallMessageHandler(logBridgeMessageHandler);
        LogBridge::instance()->start();

        {
            // The fixture lives in its own block and is destroyed while the bridge and the handler
            // are still active, so messages logged during its teardown take the same route to the
            // file.
            BusinessFixture fixture;
            QVERIFY(fixture.isReady());
            // This answer serves login, join and the upload. The text status "ok" arrives as
            // record status 1, as the comparisons below require.
            fixture.main.setDefaultReply(HttpFakeReply::json("{\"status\":\"ok\",\"data\":{\"oss\":\"http://o\"}}"));
            fixture.main.setReply(QStringLiteral("POST"), QStringLiteral("/user/refreshtoken"),
                                  HttpFakeReply::json("{\"status\":1,\"data\":{\"token\":\"Tk-Secret-2\"}}"));
            fixture.main.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                                  HttpFakeReply::json("{\"status\":1,\"data\":{\"k\":\"v\"}}"));
            BusinessService *service = fixture.service();

            // The password and both tokens contain the word "Secret", so a single search of the
            // log covers them.
            fixture.setUser(QString::fromUtf8(
                QJsonDocument(QJsonObject{{"type", "student"}, {"id", "u1"}, {"password", "Pw-Secret-1"}, {"token", token}})
                    .toJson(QJsonDocument::Compact)));
            LoginParams login;
            login.userId = QStringLiteral("u1");
            login.token = token;
            QCOMPARE(service->login(login, 10).status, 1);

            JoinClassParams join;
            join.roomId = QStringLiteral("r1");
            join.token = token;
            QCOMPARE(service->joinClassRoom(join, 10).status, 1);
            // The results of this call and the next are ignored; they are made for the log lines
            // they leave with the token in them.
            service->requestInnerInstId(token, 10);
            service->getClassConfigParams(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"),
                                          QStringLiteral("student"), QStringLiteral("en"), token,
                                          QStringLiteral("1"), QStringLiteral("t1"));

            // updateToken() overwrites its argument, so it works on a copy and the later calls
            // still log the original token.
            QString refreshed = token;
            QVERIFY(service->updateToken(refreshed));
            QCOMPARE(refreshed, QStringLiteral("Tk-Secret-2"));

            QVERIFY(fixture.app().writeFile(QStringLiteral("p.jpg"), "jpeg"));
            QSignalSpy finished(service, &BusinessService::signal_UploadpicFinished);
            service->uploadPicture(
                QStringLiteral("im"),
                {1, 1, QStringLiteral("p.jpg"), fixture.app().filePath(QStringLiteral("p.jpg")), QStringLiteral("t")},
                QStringLiteral("1"), QStringLiteral("u1"), QStringLiteral("L9"), token);
            // The upload must end before the block does, or the fixture would be destroyed in the
            // middle of it.
            QVERIFY(finished.wait(10000));
            service->largeClassUserSignIn(QStringLiteral("u1"), QStringLiteral("100"), QStringLiteral("L9"),
                                          QStringLiteral("a1"), QStringLiteral("k"), token);
        }

        // The sign-in is the last call made, and the file is reread until its line turns up, with
        // events handled between tries.
        QTRY_VERIFY(logText().contains(QStringLiteral("DefaultBusinessService::largeClassUserSignIn:")));
        LogBridge::instance()->stop();
        qInstallMessageHandler(previous);
        // Read before close(), since logText() flushes the recorder.
        const QString text = logText();
        processLog().close();

        QVERIFY(text.contains(QStringLiteral("DefaultBusinessService::updateToken: token=***")));
        QVERIFY(text.contains(QStringLiteral("DefaultBusinessService::joinClassRoom:")));
        QVERIFY(text.contains(QStringLiteral("DefaultBusinessService::uploadPicture: token=***")));
        QVERIFY(text.contains(QStringLiteral("/user/iniinfo?token=***&trace_id=")));
        QVERIFY(text.contains(QStringLiteral(", token=***, url=")));
        QVERIFY2(!text.contains(QStringLiteral("Secret")), qPrintable(text));
        // Neither the token's tail nor any spelling of it: raw, as a query
        // encodes it, or as a URL shows it decoded.
        for (const char *piece : {"d#e", "%2f g", "d%23e", "%252f", "f%20g", "f g"}) {
            // A mask that stopped at "&" would hide "Tk-Secret-1" and leave "d#e%2f g", which the
            // search for "Secret" misses. Encoded once, the same tail reads "d%23e%252f%20g",
            // hence the other pieces.
            QVERIFY2(!text.contains(QLatin1String(piece)), piece);
        }
    }

    // 50 MB of non-JSON for the user's configuration: refused as a network
    // error on every try, the log stays small and the event loop keeps
    // answering meanwhile.
    void hugeAnswerIsRefusedAndStaysOutOfTheLog()
    {
        const QString name = QStringLiteral("ovc_business_huge_answer.txt");
        processLog().open(name);
        QVERIFY(processLog().isOpen());
        const QtMessageHandler previous = qInstallMessageHandler(logBridgeMessageHandler);
        LogBridge::instance()->start();
        qint64 longestGapMs = 0;
        {
            BusinessFixture fixture;
            QVERIFY(fixture.isReady());
            HttpFakeReply huge;
            huge.contentType = "text/plain";
            huge.streamSize = 50LL * 1024 * 1024;
            fixture.main.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), huge);
            // The timer ticks every 20 ms and records the time since the tick before, so a blocked
            // event loop shows up as one long gap.
            QElapsedTimer sinceTick;
            sinceTick.start();
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longestGapMs = qMax(longestGapMs, sinceTick.restart());
            });
            ticker.start(20);
            const QHash<QString, QString> params = fixture.service()->fetchUserConfigParams(
                QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("student"), QStringLiteral("en"),
                QStringLiteral("tk"));
            // Counts the stretch after the last tick too; without it, a call that blocked the loop
            // from start to end would leave the gap at 0.
            longestGapMs = qMax(longestGapMs, sinceTick.elapsed());
            QVERIFY(params.isEmpty());
            QVERIFY(fixture.main.requestCount() >= 1);
        }
        // Delivers the calls still queued for the bridge, so that late lines are in the file
        // before its size is taken.
        QCoreApplication::sendPostedEvents(LogBridge::instance(), QEvent::MetaCall);
        LogBridge::instance()->stop();
        qInstallMessageHandler(previous);
        processLog().flush();
        const QFileInfo log(FileLogRecorder::logFolder(LogSettings::client()) + name);
        processLog().close();
        QVERIFY(log.exists());
        // The body is 52,428,800 bytes and the limit 1,048,576, so even a fiftieth of one answer
        // in the log would about reach it.
        QVERIFY2(log.size() < 1024 * 1024, qPrintable(QString::number(log.size())));
        QVERIFY2(longestGapMs < 1000, qPrintable(QString::number(longestGapMs)));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestBusinessLog)
#include "tst_businesslog.moc"
