// The log file written around login, class join, token refresh and picture
// upload holds no token or password value.

#include "businessfixture.h"

#include "app/clientcontext.h"
#include "business/businessservice.h"
#include "foundation/filelogrecorder.h"
#include "foundation/logbridge.h"
#include "foundation/logrecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QString LogName = QStringLiteral("ovc_business_log_test.txt");

QString logText()
{
    processLog().flush();
    QFile file(FileLogRecorder::logFolder(LogSettings::client()) + LogName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestBusinessLog : public QObject
{
    Q_OBJECT

private slots:
    void noSecretReachesTheLogFile()
    {
        processLog().open(LogName);
        QVERIFY(processLog().isOpen());
        const QtMessageHandler previous = qInstallMessageHandler(logBridgeMessageHandler);
        LogBridge::instance()->start();

        {
            BusinessFixture fixture;
            QVERIFY(fixture.isReady());
            fixture.main.setDefaultReply(HttpFakeReply::json("{\"status\":\"ok\",\"data\":{\"oss\":\"http://o\"}}"));
            fixture.main.setReply(QStringLiteral("POST"), QStringLiteral("/user/refreshtoken"),
                                  HttpFakeReply::json("{\"status\":1,\"data\":{\"token\":\"Tk-Secret-2\"}}"));
            BusinessService *service = fixture.service();

            fixture.setUser(QStringLiteral(
                "{\"type\":\"student\",\"id\":\"u1\",\"password\":\"Pw-Secret-1\",\"token\":\"Tk-Secret-1\"}"));
            LoginParams login;
            login.userId = QStringLiteral("u1");
            login.token = QStringLiteral("Tk-Secret-1");
            QCOMPARE(service->login(login, 10).status, 1);

            JoinClassParams join;
            join.roomId = QStringLiteral("r1");
            join.token = QStringLiteral("Tk-Secret-1");
            QCOMPARE(service->joinClassRoom(join, 10).status, 1);

            QString token = QStringLiteral("Tk-Secret-1");
            QVERIFY(service->updateToken(token));
            QCOMPARE(token, QStringLiteral("Tk-Secret-2"));

            QVERIFY(fixture.app().writeFile(QStringLiteral("p.jpg"), "jpeg"));
            QSignalSpy finished(service, &BusinessService::signal_UploadpicFinished);
            service->uploadPicture(
                QStringLiteral("im"),
                {1, 1, QStringLiteral("p.jpg"), fixture.app().filePath(QStringLiteral("p.jpg")), QStringLiteral("t")},
                QStringLiteral("1"), QStringLiteral("u1"), QStringLiteral("L9"), token);
            QVERIFY(finished.wait(10000));
            service->largeClassUserSignIn(QStringLiteral("u1"), QStringLiteral("100"), QStringLiteral("L9"),
                                          QStringLiteral("a1"), QStringLiteral("k"), token);
        }

        QTRY_VERIFY(logText().contains(QStringLiteral("DefaultBusinessService::largeClassUserSignIn:")));
        LogBridge::instance()->stop();
        qInstallMessageHandler(previous);
        const QString text = logText();
        processLog().close();

        QVERIFY(text.contains(QStringLiteral("DefaultBusinessService::updateToken: token=***")));
        QVERIFY(text.contains(QStringLiteral("DefaultBusinessService::joinClassRoom:")));
        QVERIFY(text.contains(QStringLiteral("DefaultBusinessService::uploadPicture: token=***")));
        QVERIFY2(!text.contains(QStringLiteral("Secret")), qPrintable(text));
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
            longestGapMs = qMax(longestGapMs, sinceTick.elapsed());
            QVERIFY(params.isEmpty());
            QVERIFY(fixture.main.requestCount() >= 1);
        }
        QCoreApplication::sendPostedEvents(LogBridge::instance(), QEvent::MetaCall);
        LogBridge::instance()->stop();
        qInstallMessageHandler(previous);
        processLog().flush();
        const QFileInfo log(FileLogRecorder::logFolder(LogSettings::client()) + name);
        processLog().close();
        QVERIFY(log.exists());
        QVERIFY2(log.size() < 1024 * 1024, qPrintable(QString::number(log.size())));
        QVERIFY2(longestGapMs < 1000, qPrintable(QString::number(longestGapMs)));
    }
};

QTEST_MAIN(TestBusinessLog)
#include "tst_businesslog.moc"
