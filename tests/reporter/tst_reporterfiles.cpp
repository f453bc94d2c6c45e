/*
 * Checks the reporter's file and waiting helpers against a real file system: archiving, removal,
 * listing, data folders, opening and copying. The test functions that touch files build what they
 * need in their own QTemporaryDir, which removes it again on leaving, so they do not depend on
 * each other's files. Failures are checked twice where possible, by the return value and by the
 * text a LogCapture picked up during the call. The application name is the one process-wide value
 * changed here, and the function that changes it sets it back. Time-dependent helpers run against
 * a FakeClock, so long waits cost little real time.
 */
#include "fakeclock.h"
#include "reportertestkit.h"

#include "foundation/fileutils.h"
#include "reporter/reporterfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <quazip.h>
#include <quazipfile.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ripcord;

namespace {

// Entry name -> content of every entry, in archive order.
QList<QPair<QString, QByteArray>> readArchive(const QString &path)
{
    // Stays empty when the archive cannot be opened, so a caller notices it by the entry count. A
    // list of pairs is needed because two entries may carry the same name, which a map would
    // merge.
    QList<QPair<QString, QByteArray>> entries;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) {
        return entries;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // QuaZipFile built on the open archive reads whichever entry the archive currently stands
        // on, so goToFirstFile or goToNextFile has to succeed before it is opened.
        QuaZipFile entry(&zip);
        entry.open(QIODevice::ReadOnly);
        entries.append({zip.getCurrentFileName(), entry.readAll()});
    }
    return entries;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like another with
// _data added is called first and supplies the rows the other one is run with.
class TestReporterFiles : public QObject
{
    Q_OBJECT

private slots:
    void zipStoresEachFileUnderItsBareName()
    {
        QTemporaryDir dir;
        // Both sources are called a.txt but lie in different folders, x and y. Bare names
        // therefore collide in the archive, and the checks below expect two entries in source
        // order, neither renamed nor merged.
        const QString a = writeFile(dir.filePath(QStringLiteral("x/a.txt")), "alpha");
        const QString b = writeFile(dir.filePath(QStringLiteral("y/a.txt")), QByteArray(200000, 'b'));
        // The target already exists and is no archive. Reading exactly two entries back shows that
        // the old bytes are replaced, not appended to.
        const QString archive = writeFile(dir.filePath(QStringLiteral("out.zip")), "old content replaced");
        QVERIFY(zipFiles({a, b}, archive));
        const auto entries = readArchive(archive);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].first, QStringLiteral("a.txt"));
        QCOMPARE(entries[0].second, QByteArray("alpha"));
        QCOMPARE(entries[1].first, QStringLiteral("a.txt"));
        QCOMPARE(entries[1].second, QByteArray(200000, 'b'));
        // Compressed, not stored.
        QVERIFY(QFileInfo(archive).size() < 10000);
    }

    void zipFailures()
    {
        QTemporaryDir dir;
        // Has to exist before the calls, since the checks look for messages written while it is in
        // place.
        LogCapture log;
        QVERIFY(!zipFiles({}, dir.filePath(QStringLiteral("none.zip"))));
        QVERIFY(log.contains(QStringLiteral("zipFiles:sourcepaths is empty")));

        const QString a = writeFile(dir.filePath(QStringLiteral("a.txt")), "alpha");
        const QString archive = dir.filePath(QStringLiteral("partial.zip"));
        // The first source is good and the second is missing, so the failure comes after the
        // archive has been created and a.txt handled.
        QVERIFY(!zipFiles({a, dir.filePath(QStringLiteral("missing.txt"))}, archive));
        QVERIFY(log.contains(QStringLiteral("zipFiles:ZipAdd failed")));
        QVERIFY(QFile::exists(archive)); // the partial archive stays for the caller

        // The parent folders do not exist, and zipFiles does not create them: it fails at creating
        // the archive, with a different message than for a missing source.
        QVERIFY(!zipFiles({a}, dir.filePath(QStringLiteral("no/such/folder/x.zip"))));
        QVERIFY(log.contains(QStringLiteral("zipFiles:CreateZip failed")));
    }

    void removalNeverFollowsLinks()
    {
        QTemporaryDir dir;
        // The file that must survive. It lies outside the tree but can be reached from it by two
        // roads, a link to its folder one level down and a link to the file itself at the top.
        const QString outside = writeFile(dir.filePath(QStringLiteral("keep/precious.txt")), "keep");
        const QString tree = dir.filePath(QStringLiteral("tree"));
        writeFile(tree + QStringLiteral("/a.txt"), "a");
        writeFile(tree + QStringLiteral("/sub/b.txt"), "b");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("keep")), tree + QStringLiteral("/sub/linkdir")));
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/linkfile")));

        QVERIFY(removeDirRecursively(tree));
        QVERIFY(!QFileInfo::exists(tree));
        // The tree is gone with both links in it, so they were removed as links. Had the removal
        // descended through linkdir, this file would have been deleted too.
        QVERIFY(QFile::exists(outside));

        // A folder that is itself a link goes as a link.
        const QString linked = dir.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("keep")), linked));
        QVERIFY(removeDirRecursively(linked));
        QVERIFY(QFile::exists(outside));

        // An empty path is refused, while a folder that is already missing counts as removed.
        // Callers can thus repeat a removal without treating the second one as an error.
        QVERIFY(!removeDirRecursively(QString()));
        QVERIFY(removeDirRecursively(dir.filePath(QStringLiteral("missing"))));
    }

    void hiddenEntryKeepsTheFolder()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath(QStringLiteral("tree"));
        writeFile(tree + QStringLiteral("/.hidden"), "h");
        writeFile(tree + QStringLiteral("/seen.txt"), "s");
        // The hidden file is not deleted, so the folder cannot go and the result is false. The
        // visible file is gone all the same: a false result does not mean that nothing was
        // changed.
        QVERIFY(!removeDirRecursively(tree));
        QVERIFY(QFile::exists(tree + QStringLiteral("/.hidden")));
        QVERIFY(!QFile::exists(tree + QStringLiteral("/seen.txt")));
    }

    void emptiness()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        // An empty path and a missing folder both count as empty, so true does not tell a caller
        // that the folder exists.
        QVERIFY(isDirEmpty(QString(), false));
        QVERIFY(isDirEmpty(root, false)); // missing
        QDir().mkpath(root + QStringLiteral("/empty-sub"));
        // With true as second argument the empty subfolder is overlooked, with false it counts as
        // content. Further down, a hidden file is overlooked with true as well, and only the
        // visible file makes the folder non-empty.
        QVERIFY(isDirEmpty(root, true));
        QVERIFY(!isDirEmpty(root, false));
        writeFile(root + QStringLiteral("/.hidden"), "h");
        QVERIFY(isDirEmpty(root, true));
        writeFile(root + QStringLiteral("/file"), "f");
        QVERIFY(!isDirEmpty(root, true));
    }

    void subFoldersInNameOrderIgnoringCase()
    {
        QTemporaryDir dir;
        // Created out of order, so that a listing in order of creation would not match the
        // expected one.
        for (const char *name : {"b", "A", "c", "a2"}) {
            QDir(dir.path()).mkdir(QString::fromLatin1(name));
        }
        writeFile(dir.filePath(QStringLiteral("file")), "f");
        // The link leads to a real folder and is still expected to be left out, like the plain
        // file above. Code walking these names therefore stays inside the given folder.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("b")), dir.filePath(QStringLiteral("link"))));
        QCOMPARE(subDirNames(dir.path()), (QStringList{"A", "a2", "b", "c"}));
        QCOMPARE(subDirNames(QString()), QStringList());
        QCOMPARE(subDirNames(dir.filePath(QStringLiteral("missing"))), QStringList());
    }

    void hostDataFolderReplacesTheProgramName()
    {
        QString own;
        QVERIFY(ensureAppDataDir(own));
        QVERIFY(own.endsWith(QStringLiteral("/tst_reporterfiles")));
        QString host;
        QVERIFY(getMasterProcessDataDir(QStringLiteral("Lumora"), host));
        // The last part of the path is exchanged and a final slash added: /data/tst_reporterfiles
        // becomes /data/Lumora/. The program's own folder is returned without that slash, the
        // host's with it.
        QCOMPARE(host, own.left(own.size() - QStringLiteral("tst_reporterfiles").size()) + QStringLiteral("Lumora/"));
    }

    void hostDataFolderNeedsTheProgramNameAtTheEnd()
    {
        // A data folder that names the program only further up must not be cut.
        const QString previous = QCoreApplication::applicationName();
        // The data folder now ends in tst_reporterfiles-data, so the program's name occurs in it
        // but is not its last part.
        QCoreApplication::setApplicationName(QStringLiteral("tst_reporterfiles-data"));
        LogCapture log;
        QString host = QStringLiteral("untouched");
        QVERIFY(!getMasterProcessDataDir(QStringLiteral("Lumora"), host));
        QVERIFY(log.contains(QStringLiteral("getMasterProcessDataDir:data dir not right")));
        // The name belongs to the whole process, and later functions would otherwise compute their
        // data folders from the changed one.
        QCoreApplication::setApplicationName(previous);
    }

    // A host name is a program name: a path would lead the scans and the
    // deletions out of the host's own folder.
    void hostDataFolderNeedsAPlainHostName_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("path") << QStringLiteral("../../Documents");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }

    void hostDataFolderNeedsAPlainHostName()
    {
        QFETCH(QString, hostName);
        LogCapture log;
        // Filled in beforehand so that the check for an empty result proves that a refused name
        // clears the output, and no earlier path is left in it for the caller to use.
        QString host = QStringLiteral("untouched");
        QVERIFY(!getMasterProcessDataDir(hostName, host));
        QVERIFY(host.isEmpty());
        QVERIFY(log.contains(QStringLiteral("getMasterProcessDataDir:host name not right")));
    }

    // Only a regular file itself is opened: a link, a FIFO (which would block
    // the reporter) or a device planted under a file's name is refused at once.
    void onlyRegularFilesAreOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("regular") << "regular" << true;
        QTest::newRow("link to a regular file") << "link" << false;
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("link to a device") << "device" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("missing") << "missing" << false;
    }

    void onlyRegularFilesAreOpened()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString target = writeFile(dir.filePath(QStringLiteral("target")), "content");
        const QString path = dir.filePath(QStringLiteral("probe"));
        // The "missing" row matches none of the branches, so nothing is created at the probe path
        // and both helpers have to cope with that.
        if (kind == QLatin1String("regular")) {
            writeFile(path, "content");
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading normally blocks until a writer appears, and none ever
            // does here. An implementation that opened first and looked at the type afterwards
            // would hang in this row.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        }
        QFile file;
        QCOMPARE(openRegularFile(file, path), opens);
        // Both helpers must give the same answer for each kind, since one may be used to choose
        // files that the other opens later.
        QCOMPARE(isRegularFile(path), opens);
        if (opens) {
            QCOMPARE(file.readAll(), QByteArray("content"));
        }
    }

    void smallHelpers()
    {
        // The folder name holds the effective user id, which keeps the dump folders of two
        // accounts apart under one shared temp folder.
        QCOMPARE(tempDumpDir(), QDir::tempPath() + QStringLiteral("/lumora-%1/Vedra_dmp/").arg(::geteuid()));
        FakeClock clock;
        clock.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 7)));
        // Two digits for each part, with leading zeros: 2024-03-01 09:05:07 gives 240301 and then
        // 090507.
        QCOMPARE(timeStampShort(), QStringLiteral("240301090507"));
        QCOMPARE(stripTrailingSlash(QStringLiteral("a/b/")), QStringLiteral("a/b"));
        QCOMPARE(stripTrailingSlash(QStringLiteral("a\\b\\")), QStringLiteral("a\\b"));
        QCOMPARE(stripTrailingSlash(QStringLiteral("a/b")), QStringLiteral("a/b"));

        QTemporaryDir dir;
        const QString source = writeFile(dir.filePath(QStringLiteral("s.txt")), "new");
        const QString target = writeFile(dir.filePath(QStringLiteral("t.txt")), "old");
        // The target exists, so the copy is refused without the replace flag and goes through with
        // it.
        QVERIFY(!copyFileReplacing(source, target, false));
        QVERIFY(copyFileReplacing(source, target, true));
        QCOMPARE(QFile(target).size(), 3);
        // Copying a file onto itself counts as success. The missing source on the next line fails
        // even though replacing is allowed.
        QVERIFY(copyFileReplacing(source, source, true));
        QVERIFY(!copyFileReplacing(dir.filePath(QStringLiteral("none")), target, true));
        QVERIFY(makeDir(dir.filePath(QStringLiteral("one"))));
        // makeDir creates one level only: the parent folder "two" is missing, so this fails.
        QVERIFY(!makeDir(dir.filePath(QStringLiteral("two/levels"))));
    }

    void waitsFollowTheProcessClock()
    {
        FakeClock clock;
        // Zero and negative times report no waiting. Both calls come before the ClockDriver
        // exists, so nothing is moving the fake clock for them.
        QCOMPARE(waitMs(0), qint64(0));
        QCOMPARE(waitMs(-5), qint64(0));
        ClockDriver driver(clock, 100);
        QVERIFY(waitMs(3000) >= 3000);
        bool done = false;
        QTimer::singleShot(5, [&done] { done = true; });
        // The timer is served by the event loop, so done can only become true if waitUntil keeps
        // processing events. The limit is an hour of process time, which makes a timeout here
        // unlikely to be mistaken for success.
        QVERIFY(waitUntil([&done] { return done; }, 3600 * 1000));
        // The condition never holds, so the result has to be false once 500 ms have passed on the
        // process clock.
        QVERIFY(!waitUntil([] { return false; }, 500));
    }
};

// Creates a QCoreApplication, which supplies the application name and the event loop used above
// without needing a display.
QTEST_GUILESS_MAIN(TestReporterFiles)
#include "tst_reporterfiles.moc"
