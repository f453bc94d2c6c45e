/*
 * Tests the file helpers on real files in temporary folders: file type by name, trailing slashes,
 * copying, clearing and removing folders, and the folders the application makes for itself. The
 * tests build a small tree, call one helper after another on it and look at the disk after each
 * step, so within a test the order of the steps matters. Two tests change environment variables of
 * the whole process, and put them back before their checks so that a failure can't upset later
 * tests.
 */
#include "tempappdir.h"
#include "testfiles.h"

#include "foundation/fileutils.h"
#include "foundation/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Parent folders needn't exist: copyDirectoryCopiesTheTree() writes src/sub/b.txt without making a
// folder first.
void touch(const QString &path, const QByteArray &content = "x")
{
    writeTestFile(path, content);
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

private slots:
    // Letter case of the extension makes no difference: LESSON.PPTX gives 1 just as x.ppt does.
    void docTypeOfFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("video url") << QStringLiteral("http://cdn.example/v/lesson.mp4") << 7;
        QTest::newRow("audio") << QStringLiteral("song.MP3") << 8;
        // Not 7 as for the first row: this address has another scheme and a query after the
        // extension, and the expected type is 5.
        QTest::newRow("https with query") << QStringLiteral("https://cdn.example/lesson.mp4?sig=1") << 5;
        QTest::newRow("image") << QStringLiteral("C:/pics/a.JPG") << 3;
        QTest::newRow("png") << QStringLiteral("b.png") << 3;
        QTest::newRow("slides in capitals") << QStringLiteral("LESSON.PPTX") << 1;
        QTest::newRow("ppt") << QStringLiteral("x.ppt") << 1;
        QTest::newRow("whiteboard") << QStringLiteral("board.blank") << 4;
        QTest::newRow("text") << QStringLiteral("notes.txt") << 0;
    }

    void docTypeOfFile()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(utility::docTypeOfFile(name), type);
    }

    void trailingSlashes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("with");
        QTest::addColumn<QString>("without");
        // An empty path must stay empty; with a slash added it would name the root folder.
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("letter") << QStringLiteral("a/b") << QStringLiteral("a/b/") << QStringLiteral("a/b");
        QTest::newRow("slash") << QStringLiteral("a/b/") << QStringLiteral("a/b/") << QStringLiteral("a/b");
        // A backslash at the end counts as a trailing slash, so no second one is added.
        QTest::newRow("backslash") << QStringLiteral("a\\b\\") << QStringLiteral("a\\b\\") << QStringLiteral("a\\b");
    }

    void trailingSlashes()
    {
        QFETCH(QString, path);
        QFETCH(QString, with);
        QFETCH(QString, without);
        QCOMPARE(utility::withTrailingSlash(path), with);
        QCOMPARE(utility::withoutTrailingSlash(path), without);
    }

    void copyRules()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("a.txt"));
        touch(source, "first\nsecond\n");
        // Same file in "/" form: true without copying.
        QVERIFY(utility::copyFileTo(source, source, false));
        // The target is spelled with backslashes, yet the copy must land in b.txt of the same
        // folder. If they weren't converted, Linux would take them as part of a file name.
        const QString backslashed =
            QString(dir.path() + QStringLiteral("/b.txt")).replace(QLatin1Char('/'), QLatin1Char('\\'));
        QVERIFY(utility::copyFileTo(source, backslashed, false));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("b.txt"))));
        QVERIFY(!utility::copyFileTo(source, dir.filePath(QStringLiteral("b.txt")), false)); // target exists
        // The last argument allows overwriting: the same call failed with false, because b.txt
        // already exists.
        QVERIFY(utility::copyFileTo(source, dir.filePath(QStringLiteral("b.txt")), true));
        // Permission to overwrite doesn't help when the source is missing.
        QVERIFY(!utility::copyFileTo(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("c")), true));
        QVERIFY(utility::copyFile(source, dir.filePath(QStringLiteral("b.txt")), true));
        QVERIFY(!utility::copyFile(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("c")), true));
        QVERIFY(utility::copyTextFile(source, dir.filePath(QStringLiteral("t.txt"))));
        QCOMPARE(utility::readTextFile(dir.filePath(QStringLiteral("t.txt"))), QStringLiteral("first\nsecond\n"));
        QVERIFY(!utility::copyTextFile(QString(), dir.filePath(QStringLiteral("t.txt"))));
        // A missing file reads as an empty string, so the caller can't tell it from an empty file.
        QCOMPARE(utility::readTextFileIfExists(dir.filePath(QStringLiteral("nothing"))), QString());
    }

    void directoryRemovalAndEmptiness()
    {
        QTemporaryDir dir;
        // QDir takes an empty path as the current folder, so this must be refused before anything
        // is deleted.
        QVERIFY(!utility::removeDirectory(QString()));
        // A folder that isn't there counts as removed.
        QVERIFY(utility::removeDirectory(dir.filePath(QStringLiteral("missing"))));

        const QString tree = dir.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/empty1/empty2")));
        // With true only files count, so a tree holding nothing but folders is empty; with false
        // the folder empty1 makes it not empty.
        QVERIFY(utility::isDirectoryEmpty(tree, true));
        QVERIFY(!utility::isDirectoryEmpty(tree, false));
        QVERIFY(utility::isDirectoryEmpty(QString(), false));
        touch(tree + QStringLiteral("/sub/file.txt"));
        QVERIFY(utility::isDirectoryEmpty(tree, true)); // only the folder's own entries count
        touch(tree + QStringLiteral("/top.txt"));
        QVERIFY(!utility::isDirectoryEmpty(tree, true));
        QVERIFY(QFile::remove(tree + QStringLiteral("/top.txt")));
        // The names come sorted, and only from the first level: empty2 inside empty1 isn't listed.
        QCOMPARE(utility::subDirectoryNames(tree), (QStringList{QStringLiteral("empty1"), QStringLiteral("sub")}));

        // Clearing deletes the files at every depth but keeps the folders, so sub is still there
        // afterwards without its file.
        utility::clearDirectory(tree);
        QVERIFY(!QFile::exists(tree + QStringLiteral("/sub/file.txt")));
        QVERIFY(QDir(tree + QStringLiteral("/sub")).exists());

        QVERIFY(utility::removeDirectory(tree));
        QVERIFY(!QDir(tree).exists());
    }

    // Each step puts a link to a folder outside the tree in the way of a deletion. If a helper
    // followed the link, precious.txt would be lost.
    void removalNeverFollowsLinks()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        touch(outside + QStringLiteral("/precious.txt"));
        const QString tree = dir.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(tree));
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/link")));
        utility::clearDirectory(tree);
        QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));
        // A new link name, so this step works whether or not clearing took the first link away;
        // QFile::link() fails if the name exists.
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/link2")));
        QVERIFY(utility::removeDirectory(tree));
        QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));

        // The folder itself given as a link: the link goes, the target stays whole.
        const QString rootLink = dir.filePath(QStringLiteral("rootlink"));
        QVERIFY(QFile::link(outside, rootLink));
        utility::clearDirectory(rootLink);
        QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));
        QVERIFY(utility::removeDirectory(rootLink));
        // Two checks are needed because exists() follows a link: one whose target is gone would
        // also count as missing, while isSymLink() still sees it.
        QVERIFY(!QFileInfo::exists(rootLink) && !QFileInfo(rootLink).isSymLink());
        QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));
    }

    void copyDirectoryCopiesTheTree()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("src/a.txt")), "A");
        touch(dir.filePath(QStringLiteral("src/sub/b.txt")), "B");
        QVERIFY(
            utility::copyDirectory(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("dst")), false));
        QCOMPARE(utility::readTextFile(dir.filePath(QStringLiteral("dst/sub/b.txt"))), QStringLiteral("B"));
        // The second copy meets the files of the first. Without permission to overwrite it must
        // fail, and with it the same call succeeds.
        QVERIFY(
            !utility::copyDirectory(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("dst")), false));
        QVERIFY(utility::copyDirectory(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("dst")), true));
    }

    void applicationFolders()
    {
        QString data;
        QVERIFY(ensureAppDataDir(data));
        QCOMPARE(data, QStandardPaths::writableLocation(QStandardPaths::DataLocation));

        QString sub;
        QVERIFY(ensureAppDataSubDir(QStringLiteral("media/deep"), sub));
        QCOMPARE(sub, data + QStringLiteral("/media/deep"));
        QVERIFY(QDir(sub).exists());

        // Set before the temporary folder is asked for, since the name becomes the last part of
        // its path.
        setGlobalAppName(QStringLiteral("Lumora"));
        QString temp;
        QVERIFY(ensureTempAppDir(temp));
        // Inside the user's own temporary folder, which no other account enters.
        const QString ownTemp = QDir::tempPath() + QStringLiteral("/lumora-%1").arg(::geteuid());
        QCOMPARE(temp, ownTemp + QStringLiteral("/Lumora/"));
        // No right to read or enter may remain for the group or for others.
        QCOMPARE(QFileInfo(ownTemp).permissions() &
                     (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup),
                 QFileDevice::Permissions());
        QString picture;
        QVERIFY(ensurePictureDir(picture));
        QCOMPARE(picture, temp + QStringLiteral("picture/"));

        // The temporary location itself missing: nothing is made, the output is emptied.
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(data + QStringLiteral("/no/such/tmp")));
        QString failed = QStringLiteral("untouched");
        const bool made = ensureTempAppDir(failed);
        QString pictureFailed = QStringLiteral("untouched");
        const bool pictureMade = ensurePictureDir(pictureFailed);
        // Restored before the checks, since a failed check leaves the function at once and later
        // tests would run with the broken value.
        qputenv("TMPDIR", savedTmp);
        QVERIFY(!made);
        QVERIFY(failed.isEmpty());
        QVERIFY(!pictureMade);
        // The two helpers differ on failure: ensureTempAppDir() empties its output,
        // ensurePictureDir() leaves the caller's text as it was.
        QCOMPARE(pictureFailed, QStringLiteral("untouched"));
    }

    // A fresh account without "~/.local/share": every missing level is made.
    void dataFolderIsMadeWithItsParents()
    {
        QTemporaryDir home;
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // Qt takes the data location from this variable. Neither .local nor share exists in the
        // new folder, so both have to be made.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
        QString data;
        const bool made = ensureAppDataDir(data);
        QString sub;
        const bool subMade = ensureAppDataSubDir(QStringLiteral("logs"), sub);
        // Put back before the first check, so that a failure here doesn't send later tests to a
        // deleted folder.
        qputenv("XDG_DATA_HOME", saved);
        QVERIFY(made);
        // The slash at the end makes sure the application gets a folder of its own below share.
        QVERIFY(data.startsWith(home.filePath(QStringLiteral(".local/share/"))));
        QVERIFY(QFileInfo(data).isDir());
        QVERIFY(subMade);
        QVERIFY(QFileInfo(sub).isDir());
    }

    void appNameRemovesEveryExe()
    {
        // The test binary carries no ".exe"; its name comes back unchanged.
        QCOMPARE(utility::appName(), QStringLiteral("tst_fileutils"));
    }

    void applicationDirCanBeRedirected()
    {
        const QString real = utility::applicationDirPath();
        {
            // The redirection lasts as long as this object: its destructor, at the end of the
            // block, brings the real folder back.
            TempAppDir app;
            QCOMPARE(utility::applicationDirPath(), app.path());
        }
        QCOMPARE(utility::applicationDirPath(), real);
    }

    void diskFreeSpace()
    {
        QVERIFY(utility::getDiskFreeSpace(QDir::tempPath()) > 0);
        // An unknown volume gives 0, which looks the same as a full one. The cast is there because
        // QCOMPARE wants both sides of one type.
        QCOMPARE(utility::getDiskFreeSpace(QStringLiteral("/no/such/volume/at/all")), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
