/*
 * Runs log collections on small folder trees and checks both the new folder under logs/zip and
 * what is left at the sources. Most tests fill a temporary base folder, call
 * collectLogsForUpload() and compare file names, sizes and failure reports. Folder names end in a
 * counter shared by the whole process, so the order of the tests matters: collectionFolderNames()
 * expects the numbers to begin at 0 and has to run before any other test that collects.
 */
#include "fakeclock.h"
#include "tempappdir.h"

#include "foundation/fileutils.h"
#include "foundation/logcollection.h"
#include "foundation/simplefilelog.h"
#include "foundation/uploadpara.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/time.h>

namespace {

// One file of every source the collection knows, plus files it must leave alone.
const QStringList SourceFiles = {
    QStringLiteral("logs/ovc_2024_03_01_09_15_02.txt"),
    QStringLiteral("zegolog/zegoavlog1.txt"),
    QStringLiteral("OBS/logs/2024-03-01 09-15-02.log"),
    QStringLiteral("agoralog/agorasdk.log.txt"),
    QStringLiteral("vmlog/vm_log_1"),
    QStringLiteral("vedrartclog/rtclog.txt"),
    QStringLiteral("vmreclog/rec.txt"),
    QStringLiteral("vmreclog/recorder_log"),
};
// Runs parallel to SourceFiles: entry i is the collected name of source i, made of "log_", a tag
// for some sources and the file name. With the tag "_agora", agorasdk.log.txt becomes
// log__agoraagorasdk.log.txt. Keep both lists in the same order, as copyOrMove() uses one index
// for both.
const QStringList CollectedNames = {
    QStringLiteral("log_ovc_2024_03_01_09_15_02.txt"),
    QStringLiteral("log_zegoavlog1.txt"),
    QStringLiteral("log__obs2024-03-01 09-15-02.log"),
    QStringLiteral("log__agoraagorasdk.log.txt"),
    QStringLiteral("log__vmvm_log_1"),
    QStringLiteral("log__rtcrtclog.txt"),
    QStringLiteral("log__vmrecrec.txt"),
    QStringLiteral("log__vmrecrecorder_log"),
};
// Near misses: each lies in a folder that is collected from, but its name has the wrong beginning
// or ending, or is hidden.
const QStringList IgnoredFiles = {
    QStringLiteral("logs/other.txt"),     QStringLiteral("logs/.ovc_hidden.txt"), QStringLiteral("zegolog/avlog.txt"),
    QStringLiteral("agoralog/agora.txt"), QStringLiteral("vmreclog/rec.dat"),
};

// Hidden files are listed as well, so one collected by mistake shows up. The final sort uses the
// same order as sorted(), which makes the two lists comparable.
QStringList fileNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.sort();
    return names;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestLogCollection : public QObject
{
    Q_OBJECT

private:
    // Each file holds its own relative path as text, so its expected size follows from its name. A
    // failing QVERIFY leaves just this helper; the calling test is marked as failed but runs on.
    void writeSources(const TempAppDir &base)
    {
        for (const QString &file : SourceFiles + IgnoredFiles) {
            QVERIFY(base.writeFile(file, file.toUtf8()));
        }
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Lumora")); }

    // Collections that were never uploaded pile up: the oldest go until the
    // rest fits, the newest always stays, a link is never followed.
    void oldestCollectionsGoFirst()
    {
        QTemporaryDir zip;
        QTemporaryDir outside;
        QVERIFY(zip.isValid() && outside.isValid());
        const QStringList names{QStringLiteral("a_0"), QStringLiteral("b_1"), QStringLiteral("c_2"),
                                QStringLiteral("d_3")};
        const time_t now = time(nullptr);
        for (int i = 0; i < names.size(); ++i) {
            const QString folder = zip.filePath(names.at(i));
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/log.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1000, 'x'));
            file.close();
            // Set after the file is written, because creating a file in a folder renews the
            // folder's modification time. The folders end up 1000, 900, 800 and 700 seconds old,
            // a_0 being the oldest.
            const timeval times[2] = {{now - 1000 + i * 100, 0}, {now - 1000 + i * 100, 0}};
            QCOMPARE(::utimes(QFile::encodeName(folder).constData(), times), 0);
        }
        QFile precious(outside.filePath(QStringLiteral("keep.txt")));
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write(QByteArray(5000, 'k'));
        precious.close();
        // The link leads to a folder with 5000 bytes, twice the limit used below, and its name
        // sorts before the others.
        QVERIFY(QFile::link(outside.path(), zip.filePath(QStringLiteral("0_link"))));

        // The four folders hold 4000 bytes against a limit of 2500. a_0 is the oldest but is named
        // as the one to keep, so b_1 goes first (3000 left), then c_2 (2000 left), which fits.
        pruneLogCollections(zip.path(), 2500, zip.filePath(QStringLiteral("a_0")));
        QCOMPARE(QDir(zip.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
                 (QStringList{QStringLiteral("0_link"), QStringLiteral("a_0"), QStringLiteral("d_3")}));
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("keep.txt"))));
    }

    // Two collections within one second get the same time part and the next
    // numbers of the process-wide counter.
    void collectionFolderNames()
    {
        // The clock is set to a fixed time, so both collections below fall within the same second.
        FakeClock clock;
        clock.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 15, 2)));
        TempAppDir base;
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("logs"))));
        QString first;
        QString second;
        // Finding nothing to collect still counts as success, and the folder's name is handed back
        // even though the folder is removed.
        QVERIFY(collectLogsForUpload(0, first, base.path(), true));
        QVERIFY(collectLogsForUpload(0, second, base.path(), true));
        const QString zip = base.path() + QStringLiteral("/logs/zip/");
        QCOMPARE(first, zip + QStringLiteral("20240301091502_0/"));
        QCOMPARE(second, zip + QStringLiteral("20240301091502_1/"));
        // Nothing was there to collect: the folders are gone again.
        QVERIFY(!QDir(first).exists());
        QVERIFY(!QDir(second).exists());
        // Just the empty collection folders are removed; their parent stays.
        QVERIFY(QDir(zip).exists());

        // Both removed folders used up a number, so the next name gets 2. The format given here
        // changes the time part, not the counter.
        QCOMPARE(newCollectionName(QStringLiteral("yyMMddhhmmss")), QStringLiteral("240301091502_2"));
    }

    void copyOrMove_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }

    void copyOrMove()
    {
        QFETCH(bool, move);
        TempAppDir base;
        writeSources(base);
        QString folder;
        QStringList reported;
        LogCollectionOptions options;
        // The callback keeps a reference to the list, so the list has to outlive the collection.
        options.reportFailure = [&reported](const QString &text) { reported << text; };
        QVERIFY(collectLogsForUpload(1, folder, base.path(), move, options));

        // Compares the complete listing, so an ignored file that slipped in fails here just like a
        // missing one.
        QCOMPARE(fileNames(folder), sorted(CollectedNames));
        // Index 3 is agoralog/agorasdk.log.txt, whose content is that path: 25 bytes.
        QCOMPARE(QFile(folder + CollectedNames.at(3)).size(), qint64(SourceFiles.at(3).toUtf8().size()));
        for (const QString &source : SourceFiles) {
            // The recorder program's logs are always taken away.
            const bool removed = move || source.startsWith(QStringLiteral("vmreclog/"));
            // When copying, the two vmreclog files go and the other six stay; when moving, all
            // eight go.
            QVERIFY2(QFile::exists(base.filePath(source)) == !removed, qPrintable(source));
        }
        for (const QString &ignored : IgnoredFiles) {
            QVERIFY2(QFile::exists(base.filePath(ignored)), qPrintable(ignored));
        }
        QCOMPARE(reported, QStringList());
    }

    // Files still being written, by this process or another, are copied and
    // stay where their writers write; closed ones beside them are moved.
    void filesOpenForWritingAreCopied()
    {
        TempAppDir base;
        writeSources(base);

        const QString processLogPath = base.filePath(QStringLiteral("logs/ovc_2024_03_01_10_00_00.txt"));
        QFile processLog(processLogPath);
        QVERIFY(processLog.open(QIODevice::WriteOnly));
        processLog.write("live line\n");
        // Without the flush the line could still sit in QFile's buffer, and the copy would miss
        // it.
        processLog.flush();

        SimpleFileLog *uploadInfo = SimpleFileLog::instance();
        const QString uploadInfoPath = uploadInfoFilePath(base.path(), false);
        QVERIFY(uploadInfo->open(uploadInfoPath));
        UploadPara para;
        para.cmdType = QStringLiteral("upload");
        para.serverUrl = QStringLiteral("https://api.example.test");
        QVERIFY(uploadInfo->write(para.toJson()));

        // A log that only is read is no reason to keep it.
        const QString readOnlyPath = base.filePath(QStringLiteral("zegolog/zegoavlog1.txt"));
        QFile reader(readOnlyPath);
        QVERIFY(reader.open(QIODevice::ReadOnly));

        // Another program appending to its log.
        QProcess writer;
        // The child gets the file as its standard output, so it holds it open for writing without
        // writing anything. Append mode keeps the existing content.
        writer.setStandardOutputFile(base.filePath(QStringLiteral("agoralog/agorasdk.log.txt")), QIODevice::Append);
        writer.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        // The collection must not begin before the other process is running with the file open.
        QVERIFY(writer.waitForStarted());

        QString folder;
        QVERIFY(collectLogsForUpload(2, folder, base.path(), true));
        writer.kill();
        writer.waitForFinished();

        QVERIFY(QFile::exists(processLogPath));
        // The 10 bytes are "live line" and its line end: the copy holds what was flushed before
        // the collection.
        QCOMPARE(QFile(folder + QStringLiteral("log_ovc_2024_03_01_10_00_00.txt")).size(), qint64(10));
        QVERIFY(QFile::exists(uploadInfoPath));
        QCOMPARE(QFile::exists(base.filePath(QStringLiteral("agoralog/agorasdk.log.txt"))), true);
        QVERIFY(QFile::exists(folder + QStringLiteral("log__agoraagorasdk.log.txt")));
        // Moved although the reader still has it open.
        QVERIFY(!QFile::exists(readOnlyPath));
        QVERIFY(!QFile::exists(base.filePath(SourceFiles.at(0))));

        QFile collectedInfo(folder + uploadInfoFileName(true));
        QVERIFY(collectedInfo.open(QIODevice::ReadOnly));
        // The log adds the line end itself; para.toJson() was written without one.
        QCOMPARE(collectedInfo.readAll(), para.toJson().toUtf8() + "\n");

        // Once closed, the next collection moves them.
        processLog.close();
        uploadInfo->close();
        QString next;
        QVERIFY(collectLogsForUpload(2, next, base.path(), true));
        QVERIFY(!QFile::exists(processLogPath));
        QVERIFY(!QFile::exists(uploadInfoPath));
        QVERIFY(QFile::exists(next + uploadInfoFileName(true)));
    }

    // A source whose file cannot be copied is reported once; the file stays
    // and the later sources are still collected.
    void failedCopyIsReportedAndCollectionGoesOn()
    {
        // With a fake clock the time part of the name predicted below still holds when the
        // collection runs.
        FakeClock clock;
        TempAppDir base;
        writeSources(base);
        // A second file of the same source shows that a failed copy skips one file and not the
        // rest of its source.
        QVERIFY(base.writeFile(QStringLiteral("zegolog/zegoavlog2.txt"), "second"));
        // Asking for a name uses up a number, so the collection below gets the following one:
        // after a name ending in _7 it makes a folder ending in _8. The code keeps the text up to
        // the last underscore and adds one to the number behind it.
        const QString last = newCollectionName();
        const QString nextName = last.left(last.lastIndexOf(QLatin1Char('_')) + 1) +
                                 QString::number(last.mid(last.lastIndexOf(QLatin1Char('_')) + 1).toInt() + 1);
        // A file already in the way of one copy.
        QVERIFY(base.writeFile(QStringLiteral("logs/zip/") + nextName + QStringLiteral("/log_zegoavlog1.txt"), "x"));

        QString folder;
        QStringList reported;
        LogCollectionOptions options;
        options.reportFailure = [&reported](const QString &text) { reported << text; };
        QVERIFY(collectLogsForUpload(0, folder, base.path(), true, options));
        // Confirms the prediction; otherwise the blocking file would lie in some other folder and
        // the checks below would prove nothing.
        QCOMPARE(folder, base.filePath(QStringLiteral("logs/zip/")) + nextName + QLatin1Char('/'));
        QCOMPARE(reported, QStringList{QStringLiteral("move-zego-log-file-failed")});
        QVERIFY(QFile::exists(base.filePath(QStringLiteral("zegolog/zegoavlog1.txt"))));
        QVERIFY(!QFile::exists(base.filePath(QStringLiteral("zegolog/zegoavlog2.txt"))));
        QVERIFY(QFile::exists(folder + QStringLiteral("log_zegoavlog2.txt")));
        QVERIFY(QFile::exists(folder + QStringLiteral("log__obs2024-03-01 09-15-02.log")));
        QVERIFY(QFile::exists(folder + QStringLiteral("log__vmrecrecorder_log")));
    }

    void unusableFoldersStopTheCollection()
    {
        TempAppDir base;
        // "logs" is a file: no zip folder can be made under it.
        QVERIFY(base.writeFile(QStringLiteral("logs"), "not a folder"));
        QString folder;
        QStringList reported;
        LogCollectionOptions options;
        options.reportFailure = [&reported](const QString &text) { reported << text; };
        QVERIFY(!collectLogsForUpload(0, folder, base.path(), true, options));
        QCOMPARE(reported, QStringList{QStringLiteral("log-upload-logfile-error:make-zip-dir-failed")});
        // An empty first argument gives false even though the list of files is empty too.
        QVERIFY(!copyLogFiles(QString(), {}, QStringLiteral("log_"), false));
    }

    void defaultBaseIsTheDataFolder()
    {
        QString dataDir;
        QVERIFY(ensureAppDataDir(dataDir));
        QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/logs")));
        // Nothing is written to this file: an empty log is collected as well.
        QFile log(dataDir + QStringLiteral("/logs/ovc_x.txt"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        QString folder;
        // An empty base path selects the data folder. Files of earlier runs may be there too, so
        // the checks look for this one log and for the start of the folder name, not for a full
        // listing.
        QVERIFY(collectLogsForUpload(0, folder, QString(), false));
        QVERIFY(folder.startsWith(dataDir + QStringLiteral("/logs/zip/")));
        QVERIFY(QFile::exists(folder + QStringLiteral("log_ovc_x.txt")));
    }
};

QTEST_GUILESS_MAIN(TestLogCollection)
#include "tst_logcollection.moc"
