/*
 * Checks what the reporter does before its real work: turning the command line into an upload
 * record, taking over the report address and the log switch, and writing its own log. The results
 * lie partly in the record and partly in process-wide state, namely the ReportManager instance,
 * the own-log switch and the process log. The functions therefore set the state they depend on
 * before they act. The log function works in a temporary application folder under a fake clock,
 * which makes file names and time stamps predictable.
 */
#include "fakeclock.h"
#include "tempappdir.h"

#include "foundation/filelogrecorder.h"
#include "foundation/logrecorder.h"
#include "foundation/uploadpara.h"
#include "reporter/reportmanager.h"
#include "reporter/startup.h"

#include <QFile>
#include <QTest>

using namespace ripcord;

class TestReporterStartup : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        // The JSON column is compared as a whole string, so the order of the keys and the absence
        // of blanks are part of what is expected.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ownLog");

        // Options and values alternate. The --reporturl value is empty on purpose, which must
        // leave the address alone, and --writelog sets the log switch without appearing in the
        // JSON.
        const QStringList full = {"--url",  "http://api/", "--mg",       "g1",         "--mn",  "Lumora", "--mv",
                                  "1.6",    "--inst",      "7",          "--user",     "u1",    "--desc", "d",
                                  "--mode", "oss",         "--noupload", "0",          "--dir", "/x/",    "--searchlog",
                                  "1",      "--reporturl", "",           "--writelog", "1"};
        QTest::newRow("every option")
            << full << true
            << "{\"cmdType\":\"upload\",\"description\":\"d\",\"fileDir\":\"/x/\",\"fileType\":\"\",\"guid\":\"g1\","
               "\"institutionId\":\"7\",\"masterName\":\"Lumora\",\"noUpload\":\"0\",\"searchLog\":\"1\","
               "\"serverUrl\":\"http://api/\",\"uploadMode\":\"oss\",\"userId\":\"u1\",\"version\":\"1.6\"}"
            << true;
        // Options not given keep the record's defaults; given empty, they empty the field.
        QTest::newRow("few options")
            << QStringList{"--url", "http://api", "--mg", "g2", "--searchlog", "", "--writelog", "0"} << true
            << "{\"cmdType\":\"upload\",\"description\":\"\",\"fileDir\":\"\",\"fileType\":\"\",\"guid\":\"g2\","
               "\"institutionId\":\"\",\"masterName\":\"\",\"noUpload\":\"\",\"searchLog\":\"\","
               "\"serverUrl\":\"http://api\",\"uploadMode\":\"\",\"userId\":\"\",\"version\":\"\"}"
            << false;
        // Only "1" turns the log on, so "true" leaves it off. As --searchlog is not given here,
        // searchLog shows its default "0", whereas the row above empties it with an empty value.
        QTest::newRow("writelog other than 1")
            << QStringList{"--url", "u", "--mg", "g", "--writelog", "true"} << true
            << "{\"cmdType\":\"upload\",\"description\":\"\",\"fileDir\":\"\",\"fileType\":\"\",\"guid\":\"g\","
               "\"institutionId\":\"\",\"masterName\":\"\",\"noUpload\":\"\",\"searchLog\":\"0\","
               "\"serverUrl\":\"u\",\"uploadMode\":\"\",\"userId\":\"\",\"version\":\"\"}"
            << false;
        // The address and the guid are both required, and an empty value is treated like a missing
        // option. The JSON of a refused row is not compared.
        QTest::newRow("empty url") << QStringList{"--url", "", "--mg", "g"} << false << QString() << false;
        QTest::newRow("no guid") << QStringList{"--url", "u"} << false << QString() << false;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        QFETCH(QString, json);
        QFETCH(bool, ownLog);
        // The switch outlives a row: without this, the first row, which turns the log on, would
        // decide the result of a later row that does not touch it.
        setOwnLogEnabled(false);
        ReportManager::instance()->setServerUrl(QStringLiteral("http://reports.example/"));
        UploadPara record(UploadPara::Form::Reporter);
        // The first element takes the place of the program's own name, as in a real argument list,
        // and is not read as an option.
        QCOMPARE(parseCommandLine(QStringList{"Ripcord"} + arguments, record), accepted);
        if (accepted) {
            QCOMPARE(record.toJson(), json);
            QCOMPARE(record.attempts, 1);
        }
        // Checked for refused lines too: they must not have turned the log on.
        QCOMPARE(ownLogEnabled(), ownLog);
        // An empty --reporturl leaves the address as it was.
        QCOMPARE(ReportManager::instance()->serverUrl(), QStringLiteral("http://reports.example/"));
    }

    void reportAddressFromTheCommandLine()
    {
        UploadPara record(UploadPara::Form::Reporter);
        QVERIFY(
            parseCommandLine({"Ripcord", "--url", "u", "--mg", "g", "--reporturl", "http://r.example/rpt"}, record));
        // The address is stored with a final slash, so the given .../rpt comes back as .../rpt/.
        QCOMPARE(ReportManager::instance()->serverUrl(), QStringLiteral("http://r.example/rpt/"));
    }

    void messagesReachTheOwnLogOnlyWhenItIsOn()
    {
        TempAppDir app;
        FakeClock clock;
        LogRecorder &log = processLog();
        log.setSettings(LogSettings::reporter());
        const QString name = ownLogFileName();
        QCOMPARE(name, QStringLiteral("ripcord_2024_03_01_09_15_02.log"));
        // Opening creates the file at once. That matters for the second ownLogFileName call, which
        // finds the name of this second taken and adds _1.
        log.open(name);
        const QString path = app.dataFilePath(QStringLiteral("logs/") + name);
        QVERIFY(QFile::exists(path));
        // A second reporter of the same second gets a file of its own.
        QCOMPARE(ownLogFileName(), QStringLiteral("ripcord_2024_03_01_09_15_02_1.log"));

        const QMessageLogContext context;
        setOwnLogEnabled(false);
        // Sent while the switch is off. It has to be lost for good and not held back until the
        // switch goes on, which the check for "dropped" below confirms.
        messageOutput(QtDebugMsg, context, QStringLiteral("dropped"));
        setOwnLogEnabled(true);
        messageOutput(QtDebugMsg, context, QStringLiteral("d"));
        messageOutput(QtWarningMsg, context, QStringLiteral("w"));
        messageOutput(QtCriticalMsg, context, QStringLiteral("c"));
        messageOutput(QtInfoMsg, context, QStringLiteral("i"));

        // Each line reaches the file at once, before any close.
        QFile file(path);
        // Read through a second handle while the recorder still has the file open, so lines
        // waiting in a buffer would be missing here.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QString stamp = QStringLiteral("[2024-03-01T09:15:02][");
        QVERIFY(!text.contains(QStringLiteral("dropped")));
        QVERIFY(text.startsWith(QStringLiteral("[DEBUG]") + stamp));
        // Each pattern spans the end of one line and the start of the next. Together they fix the
        // order of the four messages and rule out anything written between them.
        QVERIFY(text.contains(QStringLiteral("]d\n[WARNING]") + stamp));
        QVERIFY(text.contains(QStringLiteral("]w\n[CRITICAL]") + stamp));
        QVERIFY(text.contains(QStringLiteral("]c\n[INFO]") + stamp));
        QVERIFY(text.endsWith(QStringLiteral("]i\n")));
        // Closed while the temporary application folder still exists. The process log outlives
        // this function and would otherwise keep a file open in a removed folder.
        log.close();
        setOwnLogEnabled(false);
    }
};

// Runs the functions above with a QCoreApplication and no display.
QTEST_GUILESS_MAIN(TestReporterStartup)
#include "tst_reporterstartup.moc"
