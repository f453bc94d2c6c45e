/*
 * Checks which folders platform::os accepts for a user's private files and which it refuses.
 * ensurePrivateFolder() is run on a path prepared as missing, too open, a link, a file or another
 * account's folder, and modeOf() then reads what became of it. The other tests steer the temporary
 * and runtime folders through TMPDIR and XDG_RUNTIME_DIR; when the runtime folder is refused, the
 * temporary one takes its place. Cases with a second account need root and are left out or skipped
 * without it.
 */
#include "environmentoverride.h"
#include "testaccounts.h"

#include "platform/os/userfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder's access bits; -1 when it cannot be read.
int modeOf(const QString &path)
{
    // lstat reports a link itself, not its target. The mask 07777 keeps the setuid, setgid and
    // sticky bits, so a folder with one of them set does not pass for 0700.
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class TestUserFolders : public QObject
{
    Q_OBJECT

private slots:
    void privateFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("missing") << "missing" << true << 0700;
        QTest::newRow("own, open to others") << "open" << true << 0700;
        // -2 means that the mode is not checked, as a link's own mode says nothing useful here; -1
        // is already modeOf()'s value for a failed read.
        QTest::newRow("link to an own folder") << "link" << false << -2;
        QTest::newRow("a file") << "file" << false << 0644;
        QTest::newRow("another account's") << "foreign" << false << 0755;
    }

    void privateFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        QFETCH(int, modeAfter);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("place"));
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("open") || kind == QLatin1String("foreign")) {
            QCOMPARE(::mkdir(native.constData(), 0755), 0);
            // mkdir applies the umask: under 077 the folder would start at 0700, and the "open"
            // row would pass without any tightening. chmod ignores the umask.
            QCOMPARE(::chmod(native.constData(), 0755), 0);
        } else if (kind == QLatin1String("link")) {
            const QString target = dir.filePath(QStringLiteral("target"));
            // Owner and mode of the target are in order, so the link itself is the sole ground for
            // the refusal.
            QCOMPARE(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QCOMPARE(::chmod(native.constData(), 0644), 0);
        }
        if (kind == QLatin1String("foreign")) {
            if (!TestAccounts::available()) {
                QSKIP("another account needs root");
            }
            QVERIFY(TestAccounts::giveTo(path, TestAccounts::SecondUid));
        }

        QCOMPARE(platform::os::ensurePrivateFolder(path), usable);
        if (modeAfter != -2) {
            QCOMPARE(modeOf(path), modeAfter);
        }
        if (kind == QLatin1String("link")) {
            // A refused link is left in place, not replaced by a folder.
            QVERIFY(QFileInfo(path).isSymLink());
        }
    }

    void temporaryAndRuntimeFolders()
    {
        QTemporaryDir system;
        EnvironmentOverride tmp("TMPDIR", system.path());
        const QString expected = system.path() + QStringLiteral("/lumora-%1").arg(::geteuid());
        // The call also makes the folder, as nothing above does; for user id 1000 its name is
        // lumora-1000.
        QCOMPARE(platform::os::userTempFolder(), expected);
        QCOMPARE(modeOf(expected), 0700);

        const QString runtime = system.filePath(QStringLiteral("runtime"));
        QCOMPARE(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
        {
            EnvironmentOverride xdg("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(platform::os::userRuntimeFolder(), runtime);
        }
        {
            // Neither a missing nor a relative runtime folder is made or used.
            EnvironmentOverride xdg("XDG_RUNTIME_DIR", system.filePath(QStringLiteral("gone")));
            QCOMPARE(platform::os::userRuntimeFolder(), expected);
            EnvironmentOverride relative("XDG_RUNTIME_DIR", QStringLiteral("run"));
            QCOMPARE(platform::os::userRuntimeFolder(), expected);
        }
        {
            EnvironmentOverride xdg("XDG_RUNTIME_DIR", QString());
            QCOMPARE(platform::os::userRuntimeFolder(), expected);
        }
        if (TestAccounts::available()) {
            // The same path was accepted above, so the owner decides here. This comes after the
            // other runtime checks because the folder stays with the second account.
            QVERIFY(TestAccounts::giveTo(runtime, TestAccounts::SecondUid));
            EnvironmentOverride xdg("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(platform::os::userRuntimeFolder(), expected);
        }

        // A temporary folder without the system's: nothing is made.
        EnvironmentOverride missing("TMPDIR", system.filePath(QStringLiteral("no/such")));
        // Missing parents are not created, and the result is an empty string instead of some other
        // place, so callers must check for it.
        QVERIFY(platform::os::userTempFolder().isEmpty());
    }

    // Another account that took the user's name in the shared temporary folder
    // gets nothing of the user's: the folder is refused.
    void takenTemporaryFolderIsRefused()
    {
        if (!TestAccounts::available()) {
            QSKIP("another account needs root");
        }
        QTemporaryDir system;
        EnvironmentOverride tmp("TMPDIR", system.path());
        const QString taken = system.path() + QStringLiteral("/lumora-%1").arg(::geteuid());
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(TestAccounts::giveTo(taken, TestAccounts::SecondUid));
        QVERIFY(platform::os::userTempFolder().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_userfolders.moc"
