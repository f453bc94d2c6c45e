// The picture program's sandbox, applied to a process of the test's own (a
// child it forks): what it forbids fails with EPERM, what the program's work
// needs still works.
#include "widgets/pictureprogram/sandbox.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef __has_feature
// Without this fallback, a compiler lacking __has_feature could not parse the #if in calls(), even
// where __SANITIZE_ADDRESS__ is already defined.
#define __has_feature(feature) 0
#endif

namespace {

using Call = std::function<int()>; // returns the call's result; errno tells its failure

// Runs call in a forked child once the sandbox is on; the child's status:
// 0 where the call succeeded, the errno where it failed, 100 where the
// sandbox could not be installed.
int resultInSandbox(const Call &call)
{
    // Only the child gives up its rights. The parent stays unrestricted, so each row starts afresh
    // and can inspect the files afterwards.
    const pid_t child = fork();
    if (child == 0) {
        if (!sandbox::forbidOutsideAccess()) {
            // _exit skips the exit handlers and the stdio flush that the child inherited from the
            // test program.
            _exit(100);
        }
        // Cleared so that a call returning -1 without setting errno ends as 99, not as an older
        // error.
        errno = 0;
        const int result = call();
        // An exit status carries only eight bits, so errno passes through just for 1 to 99. A
        // refused socket gives -1 with EPERM (1) and exits 1; a descriptor such as 5 exits 0. A
        // successful execv never gets here: the new program's own status is read instead.
        _exit(result >= 0 ? 0 : (errno > 0 && errno < 100 ? errno : 99));
    }
    int status = 0;
    // A child killed by a signal also gives -1, which no row expects, so a sandbox that kills
    // instead of refusing fails the test.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace

class tst_PictureSandbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void calls_data();
    void calls();

private:
    // Deletes the folder when destroyed. The child's copy never does, since the child leaves
    // through _exit or execv.
    QTemporaryDir m_folder;
    QByteArray m_existing;
    QByteArray m_new;
};

void tst_PictureSandbox::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_existing = QFile::encodeName(m_folder.filePath(QStringLiteral("existing.txt")));
    m_new = QFile::encodeName(m_folder.filePath(QStringLiteral("new.txt")));
    QFile existing(QFile::decodeName(m_existing));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // The text reaches the disk when the QFile closes at the end of this function, before any
    // child reads it.
    existing.write("the user's file");
}

void tst_PictureSandbox::calls_data()
{
    // The index into the list in calls(); rows and list must keep the same order.
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("expected"); // 0: works; else the errno
    QTest::addColumn<bool>("writing"); // a write to files, which ASan builds allow

    QTest::newRow("reading a file stays allowed (fonts)") << 0 << 0 << false;
    QTest::newRow("a TCP socket") << 1 << EPERM << false;
    QTest::newRow("a local socket") << 2 << EPERM << false;
    QTest::newRow("a socket pair") << 3 << EPERM << false;
    QTest::newRow("starting a program") << 4 << EPERM << false;
    QTest::newRow("opening a file to write") << 5 << EPERM << true;
    QTest::newRow("opening a file to read and write") << 6 << EPERM << true;
    // Opened read-only with O_CREAT, so a rule checking the access mode alone would miss it.
    QTest::newRow("creating a file") << 7 << EPERM << true;
    QTest::newRow("creat()") << 8 << EPERM << true;
    QTest::newRow("deleting a file") << 9 << EPERM << false;
    QTest::newRow("renaming a file") << 10 << EPERM << false;
    QTest::newRow("making a folder") << 11 << EPERM << false;
    // Signal 0 only checks permission, so nothing is delivered even if the call gets through.
    QTest::newRow("signalling another process") << 12 << EPERM << false;
    QTest::newRow("signalling itself stays allowed") << 13 << 0 << false;
    QTest::newRow("the memory it works in stays allowed") << 14 << 0 << false;
}

void tst_PictureSandbox::calls()
{
    QFETCH(int, which);
    QFETCH(int, expected);
    QFETCH(bool, writing);
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    if (writing) {
        QSKIP("AddressSanitizer builds let the program open files to write: the sanitizers write their reports");
    }
#else
    Q_UNUSED(writing);
#endif
    const QByteArray existing = m_existing;
    const QByteArray fresh = m_new;
    const QByteArray folder = QFile::encodeName(m_folder.filePath(QStringLiteral("folder")));
    // Taken before the fork, so in the child it still names the test process.
    const pid_t parent = getpid();
    const QList<Call> calls = {
        [&] { return ::open(existing.constData(), O_RDONLY | O_CLOEXEC); },
        [] { return ::socket(AF_INET, SOCK_STREAM, 0); },
        [] { return ::socket(AF_UNIX, SOCK_STREAM, 0); },
        [] {
            int pair[2];
            return ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        },
        [] {
            char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
            return ::execv("/bin/true", arguments);
        },
        [&] { return ::open(existing.constData(), O_WRONLY); },
        [&] { return ::openat(AT_FDCWD, existing.constData(), O_RDWR); },
        [&] { return ::open(fresh.constData(), O_RDONLY | O_CREAT, 0600); },
        [&] { return ::creat(fresh.constData(), 0600); },
        [&] { return ::unlink(existing.constData()); },
        [&] { return ::rename(existing.constData(), fresh.constData()); },
        [&] { return ::mkdir(folder.constData(), 0700); },
        [parent] { return ::kill(parent, 0); },
        [] { return ::kill(getpid(), 0); },
        [] {
            // A block this large usually comes from a fresh mmap, not from memory the heap already
            // holds.
            QByteArray block(4 * 1024 * 1024, 'x');
            return block.at(12345) == 'x' ? 0 : -1;
        },
    };
    QCOMPARE(resultInSandbox(calls.at(which)), expected);
    // Nothing it was forbidden reached the disk.
    QVERIFY(QFile::exists(QFile::decodeName(existing)));
    // Rows share one folder, so a file leaked by one row fails the later ones too.
    QVERIFY(!QFile::exists(QFile::decodeName(fresh)));
    QVERIFY(!QDir(QFile::decodeName(folder)).exists());
    QFile file(QFile::decodeName(existing));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the user's file"));
}

QTEST_GUILESS_MAIN(tst_PictureSandbox)
#include "tst_picturesandbox.moc"
