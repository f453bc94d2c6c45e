/*
 * Checks the command and upload records: their JSON text, how forgivingly they read it back, when
 * a record is valid, and how it is saved to and loaded from a file. Most checks start from
 * fullRecord(), change or reload the record and compare its toJson() text, which covers the fields
 * of that form in one comparison. fromJson() and loadFromFile() differ on purpose in these checks:
 * the first takes values as they stand, while the second also resets what belongs to a single
 * upload.
 */
#include "tempappdir.h"

#include "foundation/fileutils.h"
#include "foundation/uploadpara.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// Gives each field it sets a value other than the default, so a field that gets lost or reset
// shows up. classId is set for both forms, although the reporter's JSON leaves it out; attempts
// keeps its default.
UploadPara fullRecord(UploadPara::Form form = UploadPara::Form::Client)
{
    UploadPara para(form);
    para.cmdType = QStringLiteral("upload");
    para.serverUrl = QStringLiteral("https://api.example.test/");
    para.fileType = QStringLiteral("ft");
    para.guid = QStringLiteral("0123456789abcdef0123456789abcdef");
    para.masterName = QStringLiteral("Lumora");
    para.version = QStringLiteral("1.6.4.0");
    para.institutionId = QStringLiteral("12");
    para.userId = QStringLiteral("u7");
    // The comma and the double quotes make the round trip depend on correct JSON escaping.
    para.description = QStringLiteral("client_start_c1_c2,\"138\"");
    para.uploadMode = QStringLiteral("2");
    para.noUpload = QStringLiteral("1");
    para.fileDir = QStringLiteral("/data/logs/zip/20240301091502_0/");
    para.searchLog = QStringLiteral("1");
    para.classId = QStringLiteral("course-9");
    return para;
}

} // namespace

class TestUploadPara : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the tests. Qt puts the application name into its
    // application-specific standard paths, so it has to be set before such a path is asked for.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Lumora")); }

    void pingCommand()
    {
        QCOMPARE(CmdPara(QStringLiteral("ping")).toJson(), QStringLiteral("{\"cmdType\":\"ping\"}"));
        CmdPara command;
        // The command type is both returned and stored in the record; other keys, such as guid
        // here, do not disturb it.
        QCOMPARE(command.readCmdType(QStringLiteral("{\"cmdType\":\"updateinfo\",\"guid\":\"g\"}")),
                 QStringLiteral("updateinfo"));
        QCOMPARE(command.cmdType, QStringLiteral("updateinfo"));
        QCOMPARE(command.readCmdType(QStringLiteral("not json")), QString());
    }

    void defaultRecordText()
    {
        // Keys come in alphabetical order without spaces, and searchLog alone starts as "0"
        // instead of empty. A new field changes this text.
        QCOMPARE(UploadPara().toJson(),
                 QStringLiteral("{\"classId\":\"\",\"cmdType\":\"\",\"description\":\"\",\"fileDir\":\"\","
                                "\"fileType\":\"\",\"guid\":\"\",\"institutionId\":\"\",\"masterName\":\"\","
                                "\"noUpload\":\"\",\"searchLog\":\"0\",\"serverUrl\":\"\",\"uploadMode\":\"\","
                                "\"userId\":\"\",\"version\":\"\"}"));
        QCOMPARE(UploadPara().attempts, 1);
        // The reporter's form has no class id at all.
        QVERIFY(!UploadPara(UploadPara::Form::Reporter).toJson().contains(QStringLiteral("classId")));
    }

    void roundTrip_data()
    {
        // The form travels through the table as an int, which spares registering the enum with
        // Qt's type system, and is cast back in the test.
        QTest::addColumn<int>("form");
        QTest::newRow("client") << int(UploadPara::Form::Client);
        QTest::newRow("reporter") << int(UploadPara::Form::Reporter);
    }

    void roundTrip()
    {
        QFETCH(int, form);
        const UploadPara original = fullRecord(UploadPara::Form(form));
        UploadPara copy{UploadPara::Form(form)};
        copy.fromJson(original.toJson());
        QCOMPARE(copy.toJson(), original.toJson());
        QCOMPARE(copy.description, QStringLiteral("client_start_c1_c2,\"138\""));
        // The reporter's text carries no class id, so the copy ends up with an empty one even
        // though the original had "course-9".
        QCOMPARE(copy.classId, form == int(UploadPara::Form::Client) ? QStringLiteral("course-9") : QString());
    }

    void readingIsForgiving()
    {
        UploadPara para = fullRecord();
        // The record starts full to show that keys absent from the text are emptied, not kept.
        // Numbers and booleans turn into text: 12 becomes "12" and true becomes "true".
        para.fromJson(QStringLiteral("{\"cmdType\":\"upload\",\"guid\":12,\"noUpload\":true}"));
        QCOMPARE(para.cmdType, QStringLiteral("upload"));
        QCOMPARE(para.guid, QStringLiteral("12"));
        QCOMPARE(para.noUpload, QStringLiteral("true"));
        QCOMPARE(para.classId, QString());
        QCOMPARE(para.searchLog, QString());
        QCOMPARE(para.serverUrl, QString());

        para = fullRecord();
        para.fromJson(QStringLiteral("]["));
        // Unreadable text empties the fields as well. The result differs from a new record only in
        // searchLog, which is empty instead of "0", hence the replacement.
        QCOMPARE(para.toJson(), UploadPara().toJson().replace(QStringLiteral("\"searchLog\":\"0\""),
                                                              QStringLiteral("\"searchLog\":\"\"")));
        QVERIFY(!para.isValid());
    }

    void validity_data()
    {
        // Holds the JSON key whose value is blanked before reading; empty means that the record
        // stays complete.
        QTest::addColumn<QString>("cleared");
        QTest::addColumn<bool>("valid");
        QTest::newRow("complete") << "" << true;
        QTest::newRow("no server") << "serverUrl" << false;
        QTest::newRow("no program") << "masterName" << false;
        QTest::newRow("no machine") << "guid" << false;
        QTest::newRow("no user") << "userId" << true;
    }

    void validity()
    {
        QFETCH(QString, cleared);
        UploadPara para = fullRecord();
        QString text = para.toJson();
        if (!cleared.isEmpty()) {
            // For guid this turns "guid":"0123..." into "guid":"". The pattern ends at the next
            // quote, so it would not suit description, whose value contains escaped quotes.
            text.replace(QRegularExpression(QStringLiteral("\"%1\":\"[^\"]*\"").arg(cleared)),
                         QStringLiteral("\"%1\":\"\"").arg(cleared));
        }
        para.fromJson(text);
        QTEST(para.isValid(), "valid");
    }

    // A record of an earlier upload never carries that upload's folder, search
    // request or no-upload flag into a new one.
    void loadingResetsUploadState()
    {
        TempAppDir dir;
        const QString path = dir.filePath(QStringLiteral("info.txt"));
        // The trailing newline shows that loading accepts a file ending in a line break.
        QVERIFY(dir.writeFile(QStringLiteral("info.txt"), fullRecord().toJson().toUtf8() + "\n"));

        UploadPara para;
        // attempts has no key in the JSON, so the 1 expected below can only come from loading
        // itself.
        para.attempts = 3;
        QVERIFY(para.loadFromFile(path));
        QCOMPARE(para.noUpload, QStringLiteral("0"));
        QCOMPARE(para.fileDir, QString());
        QCOMPARE(para.searchLog, QStringLiteral("0"));
        QCOMPARE(para.attempts, 1);
        QCOMPARE(para.userId, QStringLiteral("u7"));
        QCOMPARE(para.classId, QStringLiteral("course-9"));
        QVERIFY(para.isValid());

        // A file that cannot be read leaves the record as it was, whereas fromJson() with
        // unreadable text empties it.
        UploadPara untouched = fullRecord();
        QVERIFY(!untouched.loadFromFile(dir.filePath(QStringLiteral("missing.txt"))));
        QCOMPARE(untouched.toJson(), fullRecord().toJson());
    }

    void savingWritesTheJsonForm()
    {
        TempAppDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.txt"));
        QVERIFY(fullRecord().saveToFile(path));
        // The file holds exactly the JSON text, with no newline added.
        QCOMPARE(QString::fromUtf8(dir.readFile(QStringLiteral("saved.txt"))), fullRecord().toJson());
        QVERIFY(!fullRecord().saveToFile(QString()));
        // Saving does not create missing folders; it reports failure.
        QVERIFY(!fullRecord().saveToFile(dir.filePath(QStringLiteral("no/such/folder/x.txt"))));
    }

    void uploadInfoFile()
    {
        QCOMPARE(uploadInfoFileName(false), QStringLiteral("ovc_uploadinfo.txt"));
        QCOMPARE(uploadInfoFileName(true), QStringLiteral("log_ovc_uploadinfo.txt"));
        QCOMPARE(uploadInfoFilePath(QStringLiteral("/base"), true),
                 QStringLiteral("/base/logs/log_ovc_uploadinfo.txt"));
        QString dataDir;
        QVERIFY(ensureAppDataDir(dataDir));
        // With an empty base the path starts at the application's data folder, still with logs
        // below it.
        QCOMPARE(uploadInfoFilePath(QString(), false), dataDir + QStringLiteral("/logs/ovc_uploadinfo.txt"));
    }
};

QTEST_GUILESS_MAIN(TestUploadPara)
#include "tst_uploadpara.moc"
