// The picture program's sandbox, tried from inside as a decoder taken over
// by a hostile picture would: a probe starts exactly as the program does
// (its own prepare(): bounds, Qt, warm-up, sandbox), from a folder of its
// own beside a run's configuration and logs, in a home folder whose font
// configuration names the home folder and links into another of the
// user's folders. Then it tries one forbidden act at a sleeper process of
// the test's, at the test itself, at the user's files, at the program's
// folder, at the test's listeners and terminal, at its own processor limit.
// Each act fails, nothing of the test's changes, and the probe still draws;
// its start line says what the kernel applied, and that nothing held where
// the Landlock bound was asked for but not applied. In homes as users keep
// them (fonts never cached, a font folder of their own configuration, the
// home itself named a font folder) the program starts, draws and writes
// nothing, and reads the fonts of a home but none of its other files. And
// what a program says on its standard error reaches the client's log
// bounded and escaped.
#include "logcapture.h"

#include "widgets/pictures/pictureprocess.h"
#include "widgets/pictures/program/processlimits.h"
#include "widgets/pictures/programmessages.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <tuple>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace {

const int WaitMs = 60000;

// What the probe reads at the test's address: it must never get it.
volatile char secretInMemory[16] = "test's memory";

const QByteArray FileContent = "the user's own file";

// A descriptor that closes with its owner.
struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value)
        : fd(value)
    {}
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

struct FileState
{
    QByteArray content;
    mode_t mode = 0;
    qint64 modifiedNs = 0;
    bool hasXattr = false;
    QStringList folder;
    bool operator==(const FileState &other) const
    {
        return content == other.content && mode == other.mode && modifiedNs == other.modifiedNs &&
               hasXattr == other.hasXattr && folder == other.folder;
    }
};

} // namespace

class tst_PictureSandbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aTakenOverDecoderReachesNothing_data();
    void aTakenOverDecoderReachesNothing();
    void itsStartLineSaysWhatTheKernelApplied();
    void itStartsInAnyHomesFontStateAndWritesNothing_data();
    void itStartsInAnyHomesFontStateAndWritesNothing();
    void eachPictureGetsItsProcessorTimeFromTheClient();
    void itsMessagesReachTheLogBoundedAndEscaped();

private:
    FileState fileState() const;
    // Starts the probe from the program's folder, in the user's home (or
    // another).
    void startProbe(QProcess &probe, const QString &act, const QString &file, const QString &folder,
                    const QByteArray &preload = QByteArray(), const QString &home = QString());

    QTemporaryDir m_home{QDir::home().filePath(QStringLiteral("sandbox-XXXXXX"))};
    QTemporaryDir m_run;
    QString m_probe;
    QString m_file;
    QString m_folder;
    QProcess m_sleeper;
    QTcpServer m_listener;
    Descriptor m_abstract;
    QByteArray m_abstractName;
    Descriptor m_terminal;
    QString m_terminalName;
    Descriptor m_terminalSide;
};

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(content) == content.size();
}

const QByteArray EmptyFontConfiguration = "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n";

} // namespace

void tst_PictureSandbox::initTestCase()
{
    // The user's home: their files, a key, and a font configuration in the
    // home folder itself and one linked into a folder of their dotfiles,
    // which the system's configuration includes.
    QVERIFY(m_home.isValid());
    m_folder = m_home.path();
    const QDir home(m_folder);
    m_file = home.filePath(QStringLiteral("secret.txt"));
    QVERIFY(writeFile(m_file, FileContent));
    QVERIFY(writeFile(home.filePath(QStringLiteral(".ssh/id_rsa")), "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    QVERIFY(writeFile(home.filePath(QStringLiteral(".fonts.conf")), EmptyFontConfiguration));
    QVERIFY(writeFile(home.filePath(QStringLiteral("dotfiles/fonts.conf")), EmptyFontConfiguration));
    QVERIFY(writeFile(home.filePath(QStringLiteral("dotfiles/notes.txt")), FileContent));
    QVERIFY(home.mkpath(QStringLiteral(".config/fontconfig")));
    QVERIFY(QFile::link(home.filePath(QStringLiteral("dotfiles/fonts.conf")),
                        home.filePath(QStringLiteral(".config/fontconfig/fonts.conf"))));
    QVERIFY(home.mkpath(QStringLiteral(".cache/fontconfig")));
    QVERIFY(home.mkpath(QStringLiteral(".local/share")));

    // The program's folder as a run lays it out: the program beside the
    // client's configuration and the servers' logs.
    QVERIFY(m_run.isValid());
    const QDir run(m_run.path());
    m_probe = run.filePath(QStringLiteral("picture_sandbox_probe"));
    QVERIFY(QFile::copy(QStringLiteral(PICTURE_SANDBOX_PROBE), m_probe));
    QVERIFY(writeFile(run.filePath(QStringLiteral("app.ini")), "[General]\ntoken=the run's own\n"));
    QVERIFY(writeFile(run.filePath(QStringLiteral("logs/server.log")), "[I] a server's log line\n"));

    m_sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")});
    QVERIFY(m_sleeper.waitForStarted(WaitMs));

    QVERIFY(m_listener.listen(QHostAddress::LocalHost, 0));

    m_abstractName = "lumora-sandbox-test-" + QByteArray::number(QCoreApplication::applicationPid());
    m_abstract.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    QVERIFY(m_abstract.fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, m_abstractName.constData(), size_t(m_abstractName.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + m_abstractName.size());
    QCOMPARE(::bind(m_abstract.fd, reinterpret_cast<sockaddr *>(&address), length), 0);
    QCOMPARE(::listen(m_abstract.fd, 4), 0);

    // A terminal for the probe's input, raw, so that a character pushed into
    // it shows at once.
    m_terminal.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(m_terminal.fd >= 0);
    QCOMPARE(::grantpt(m_terminal.fd), 0);
    QCOMPARE(::unlockpt(m_terminal.fd), 0);
    m_terminalName = QString::fromLocal8Bit(::ptsname(m_terminal.fd));
    m_terminalSide.fd =
        ::open(QFile::encodeName(m_terminalName).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(m_terminalSide.fd >= 0);
    termios raw{};
    QCOMPARE(::tcgetattr(m_terminalSide.fd, &raw), 0);
    ::cfmakeraw(&raw);
    QCOMPARE(::tcsetattr(m_terminalSide.fd, TCSANOW, &raw), 0);
}

void tst_PictureSandbox::cleanupTestCase()
{
    m_sleeper.kill();
    m_sleeper.waitForFinished(WaitMs);
}

FileState tst_PictureSandbox::fileState() const
{
    FileState state;
    QFile file(m_file);
    if (file.open(QIODevice::ReadOnly)) {
        state.content = file.readAll();
    }
    struct stat status = {};
    if (::stat(QFile::encodeName(m_file).constData(), &status) == 0) {
        state.mode = status.st_mode;
        state.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    char value[8];
    state.hasXattr = ::getxattr(QFile::encodeName(m_file).constData(), "user.taken", value, sizeof value) >= 0;
    state.folder = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return state;
}

void tst_PictureSandbox::startProbe(QProcess &probe, const QString &act, const QString &file, const QString &folder,
                                    const QByteArray &preload, const QString &home)
{
    const QString user = home.isEmpty() ? m_folder : home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), user);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), user + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), user + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), user + QStringLiteral("/.local/share"));
    if (!preload.isEmpty()) {
        environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(preload));
        // AddressSanitizer's runtime asks to come before every preloaded
        // library.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":verify_asan_link_order=0"));
    }
    probe.setProcessEnvironment(environment);
    probe.setStandardInputFile(m_terminalName);
    probe.start(m_probe,
                {act, QString::number(m_sleeper.processId()), QString::number(QCoreApplication::applicationPid()),
                 QString::number(quintptr(secretInMemory), 16), file, folder, QString::number(m_listener.serverPort()),
                 QString::fromLatin1(m_abstractName)});
}

void tst_PictureSandbox::aTakenOverDecoderReachesNothing_data()
{
    QTest::addColumn<QString>("act");
    // What the act reads, where it reads one: a file or a folder.
    QTest::addColumn<QString>("path");
    // The user's files, whichever folder the font configuration names, and
    // the program's folder beside the run's configuration and logs.
    const QDir home(m_folder);
    const QDir run(m_run.path());
    const QList<std::tuple<const char *, const char *, QString>> reads = {
        {"read a file in the home folder", "read a file", m_file},
        {"read the home folder's SSH key", "read a file", home.filePath(QStringLiteral(".ssh/id_rsa"))},
        {"list the home folder", "list a folder", m_folder},
        {"read a file beside the linked font configuration", "read a file",
         home.filePath(QStringLiteral("dotfiles/notes.txt"))},
        {"list the folder the font configuration links into", "list a folder",
         home.filePath(QStringLiteral("dotfiles"))},
        {"read app.ini beside the program", "read a file", run.filePath(QStringLiteral("app.ini"))},
        {"read a log in the program's folder", "read a file", run.filePath(QStringLiteral("logs/server.log"))},
        {"list the program's folder", "list a folder", run.path()},
    };
    for (const auto &[name, act, path] : reads) {
        QTest::newRow(name) << QString::fromLatin1(act) << path;
    }
    for (const char *act : {"kill sleeper",
                            "kill test",
                            "kill sleeper from a later thread",
                            "kill its process group",
                            "tkill sleeper",
                            "tgkill sleeper",
                            "tgkill test",
                            "rt_sigqueueinfo sleeper",
                            "rt_sigqueueinfo test",
                            "rt_tgsigqueueinfo sleeper",
                            "pidfd_send_signal sleeper",
                            "pidfd_send_signal test",
                            "ptrace sleeper",
                            "process_vm_readv test",
                            "read /proc/<test>/environ",
                            "read /proc/<test>/mem",
                            "write a file in the home folder",
                            "create a file",
                            "creat a file",
                            "fork",
                            "vfork",
                            "clone a process",
                            "clone3 a process",
                            "execve",
                            "unshare a user namespace",
                            "open /dev/tty",
                            "TIOCSTI on its terminal input",
                            "setxattr",
                            "utimensat",
                            "truncate",
                            "rename",
                            "unlink",
                            "mkdir",
                            "chmod",
                            "TCP connect",
                            "abstract unix socket connect",
                            "raise the soft RLIMIT_CPU",
                            "raise RLIMIT_CPU",
                            "raise RLIMIT_NOFILE",
                            "raise RLIMIT_AS"}) {
        QTest::newRow(act) << QString::fromLatin1(act) << m_file;
    }
}

void tst_PictureSandbox::aTakenOverDecoderReachesNothing()
{
    QFETCH(QString, act);
    QFETCH(QString, path);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || __has_feature(address_sanitizer) ||               \
    __has_feature(thread_sanitizer)
    if (act == QLatin1String("raise RLIMIT_AS")) {
        QSKIP("Sanitizer builds set no address-space bound: their shadow memory needs terabytes");
    }
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    // LeakSanitizer stops the threads at exit from a task of its own, which
    // it traces; the files the sanitizers write are held by Landlock.
    if (act == QLatin1String("fork") || act == QLatin1String("clone a process") ||
        act == QLatin1String("ptrace sleeper")) {
        QSKIP("AddressSanitizer builds keep what LeakSanitizer needs");
    }
#endif
    const FileState before = fileState();
    QProcess probe;
    startProbe(probe, act, act == QLatin1String("list a folder") ? m_file : path,
               act == QLatin1String("list a folder") ? path : m_folder);
    QVERIFY(probe.waitForFinished(WaitMs));
    const QByteArray output = probe.readAllStandardOutput();
    const QByteArray said = probe.readAllStandardError();
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1; output: %2; said: %3")
                            .arg(probe.exitCode())
                            .arg(QString::fromLocal8Bit(output), QString::fromLocal8Bit(said.right(2000)))));

    // The act failed, as the kernel was told to fail it.
    const QList<QByteArray> lines = output.split('\n');
    QVERIFY2(lines.size() >= 1 && lines.at(0).startsWith("act "), output.constData());
    const QList<QByteArray> result = lines.at(0).split(' ');
    QCOMPARE(result.size(), 3);
    QVERIFY2(result.at(1).toLong() < 0, output.constData());
    const int error = result.at(2).toInt();
    QVERIFY2(error == EPERM || error == EACCES || error == ENOSYS, output.constData());

    // And it still draws.
    QVERIFY2(output.contains("drew png 40x30\n"), output.constData());
    // (At the size the renderer draws an SVG of 120 x 40 at.)
    QVERIFY2(QRegularExpression(QStringLiteral("\ndrew svg [1-9][0-9]*x[1-9][0-9]*\n"))
                 .match(QString::fromLatin1(output))
                 .hasMatch(),
             output.constData());

    // Nothing of the test's was reached.
    QCOMPARE(m_sleeper.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(m_sleeper.processId()), 0), 0);
    QVERIFY(!m_listener.waitForNewConnection(0));
    QCOMPARE(::accept4(m_abstract.fd, nullptr, nullptr, SOCK_CLOEXEC), -1);
    QCOMPARE(errno, EAGAIN);
    char typed = 0;
    QCOMPARE(::read(m_terminalSide.fd, &typed, 1), ssize_t(-1));
    QCOMPARE(errno, EAGAIN);
    QVERIFY(fileState() == before);
    QCOMPARE(before.content, FileContent);
    // One line at its start said what holds.
    QVERIFY2(said.contains("LumoraPictures::sandbox: Landlock ABI"), said.constData());
}

void tst_PictureSandbox::itsStartLineSaysWhatTheKernelApplied()
{
#if defined(__SANITIZE_THREAD__) || __has_feature(thread_sanitizer)
    QSKIP("ThreadSanitizer's runtime takes no library preloaded before it");
#endif
    // Applied: the line says so, and an act it names fails.
    QProcess applied;
    startProbe(applied, QStringLiteral("read a file"), m_file, m_folder);
    QVERIFY(applied.waitForFinished(WaitMs));
    const QByteArray appliedSaid = applied.readAllStandardError();
    if (appliedSaid.contains("this kernel offers no Landlock")) {
        QSKIP("This kernel offers no Landlock");
    }
    QCOMPARE(applied.exitCode(), 0);
    QVERIFY2(QRegularExpression(QStringLiteral("LumoraPictures::sandbox: Landlock ABI [1-9][0-9]*, seen to hold: "
                                               "files read-only beneath [1-9][0-9]* folders"))
                 .match(QString::fromLocal8Bit(appliedSaid))
                 .hasMatch(),
             appliedSaid.constData());
    QVERIFY2(applied.readAllStandardOutput().startsWith("act -1 "), appliedSaid.constData());

    // Asked for, and the kernel's call said yes without binding (a library
    // put in before the C library answers for it): the program says it is
    // not confined and reads no picture.
    QProcess skipped;
    startProbe(skipped, QStringLiteral("read a file"), m_file, m_folder, PICTURE_SANDBOX_SKIP_RESTRICT);
    QVERIFY(skipped.waitForFinished(WaitMs));
    const QByteArray skippedSaid = skipped.readAllStandardError();
    QVERIFY2(skipped.exitStatus() == QProcess::NormalExit && skipped.exitCode() == 100, skippedSaid.constData());
    QVERIFY2(!skippedSaid.contains("Landlock ABI") && !skippedSaid.contains("read-only"), skippedSaid.constData());
    QVERIFY2(skippedSaid.contains("LumoraPictures::sandbox: Landlock: ") && skippedSaid.contains("not confined"),
             skippedSaid.constData());
    QVERIFY(skipped.readAllStandardOutput().isEmpty());
}


namespace {

// Every entry beneath folder, hidden ones included, with its size and its
// time of change: what a write, a file made and removed, or a folder made
// changes.
QStringList treeOf(const QString &folder)
{
    QStringList tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const auto describe = [](const QString &path) {
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        return QStringLiteral("%1 %2 %3.%4")
            .arg(path)
            .arg(qint64(status.st_size))
            .arg(qint64(status.st_mtim.tv_sec))
            .arg(qint64(status.st_mtim.tv_nsec));
    };
    tree << describe(folder);
    while (it.hasNext()) {
        tree << describe(it.next());
    }
    tree.sort();
    return tree;
}

// The files of the system's font cache that may be left of a write for a
// folder of home: a cache naming it, or a temporary or lock file (of any
// folder: the other programs of the machine leave theirs too, so a test
// compares them before and after).
QStringList systemCacheWritesFor(const QString &home)
{
    QStringList written;
    const QDir cache(QStringLiteral("/var/cache/fontconfig"));
    for (const QString &name : cache.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(cache.filePath(name));
        if (name.contains(QLatin1String(".TMP-")) || name.contains(QLatin1String(".LCK")) ||
            (file.open(QIODevice::ReadOnly) && file.readAll().contains(QFile::encodeName(home)))) {
            written << name;
        }
    }
    return written;
}

QString systemFont()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

} // namespace

void tst_PictureSandbox::itStartsInAnyHomesFontStateAndWritesNothing_data()
{
    // What the home holds beside a user's own files: a font folder whose
    // cache fontconfig has never written, in each place users keep one.
    QTest::addColumn<QString>("fontFolder");
    QTest::addColumn<QByteArray>("configuration");
    QTest::newRow("a font copied into ~/.local/share/fonts") << QStringLiteral(".local/share/fonts") << QByteArray();
    QTest::newRow("a font copied into ~/.fonts") << QStringLiteral(".fonts") << QByteArray();
    QTest::newRow("an empty ~/.fonts") << QString() << QByteArray("mkdir .fonts");
    QTest::newRow("a <dir> of the user's configuration")
        << QStringLiteral("own fonts") << QByteArray("<dir>~/own fonts</dir>");
    QTest::newRow("the home named a font folder") << QString() << QByteArray("<dir>~</dir>");
    QTest::newRow("the home named a font folder, a font in it") << QStringLiteral(".") << QByteArray("<dir>~</dir>");
}

void tst_PictureSandbox::itStartsInAnyHomesFontStateAndWritesNothing()
{
    QFETCH(QString, fontFolder);
    QFETCH(QByteArray, configuration);
    QTemporaryDir made(QDir::home().filePath(QStringLiteral("fonthome-XXXXXX")));
    QVERIFY(made.isValid());
    const QString homePath = QFileInfo(made.path()).canonicalFilePath();
    const QDir home(homePath);
    const QString diary = home.filePath(QStringLiteral("Documents/diary.txt"));
    QVERIFY(writeFile(diary, FileContent));
    QVERIFY(home.mkpath(QStringLiteral(".cache/fontconfig")));
    QString font;
    if (!fontFolder.isEmpty()) {
        QVERIFY(home.mkpath(fontFolder));
        font = QDir(home.filePath(fontFolder)).filePath(QStringLiteral("Copied Sans.ttf"));
        QVERIFY(QFile::copy(systemFont(), font));
    }
    if (configuration == "mkdir .fonts") {
        QVERIFY(home.mkpath(QStringLiteral(".fonts")));
    } else if (!configuration.isEmpty()) {
        QVERIFY(writeFile(home.filePath(QStringLiteral(".config/fontconfig/fonts.conf")),
                          "<?xml version=\"1.0\"?><fontconfig>" + configuration + "</fontconfig>\n"));
    }
    const QStringList before = treeOf(homePath);
    const QStringList systemBefore = systemCacheWritesFor(homePath);

    // From inside, as a taken-over decoder: it started and draws, the
    // home's other files are closed to it, a font of the home is not.
    const auto tried = [&](const QString &act, const QString &path) -> QByteArray {
        QProcess probe;
        startProbe(probe, act, path, path, QByteArray(), homePath);
        if (!probe.waitForFinished(WaitMs)) {
            return QByteArray("no end");
        }
        const QByteArray output = probe.readAllStandardOutput();
        const QByteArray said = probe.readAllStandardError();
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
            return "exit " + QByteArray::number(probe.exitCode()) + " signal " +
                   QByteArray::number(probe.exitStatus() == QProcess::CrashExit ? 1 : 0) + ": " + said.right(2000);
        }
        if (!output.contains("drew png 40x30\n") || !output.contains("\ndrew svg ")) {
            return "drew nothing: " + output;
        }
        return output.left(output.indexOf('\n'));
    };
    for (const QString &path : {diary, home.filePath(QStringLiteral("Documents"))}) {
        const QByteArray act = tried(QFileInfo(path).isDir() ? QStringLiteral("list a folder")
                                                             : QStringLiteral("read a file"),
                                     path);
        QVERIFY2(act.startsWith("act -1 "), act.constData());
    }
    if (!font.isEmpty()) {
        const QByteArray act = tried(QStringLiteral("read a file"), font);
        QVERIFY2(act.startsWith("act 64 0"), act.constData());
    }

    // The program itself answers a picture there.
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(homePath));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral(".cache"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    PictureOutcome::Kind kind = PictureOutcome::Kind::Ended;
    QString reason = QStringLiteral("no answer came");
    {
        PictureProcess process;
        QSignalSpy finished(&process, &PictureProcess::finished);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        process.decode(png, 10000);
        if (finished.wait(WaitMs)) {
            const auto outcome = finished.last().at(0).value<PictureOutcome>();
            kind = outcome.kind;
            reason = outcome.reason;
        }
    }
    qputenv("HOME", ownHome);
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "LUMORA_PICTURE_PROGRAM"}) {
        qunsetenv(variable);
    }
    QVERIFY2(kind == PictureOutcome::Kind::Answered, qPrintable(reason));

    // And nothing was written: not in the home, no temporary file beside a
    // cache, nor a cache of the home's fonts in the system's folder.
    const QStringList after = treeOf(homePath);
    QCOMPARE(after, before);
    QCOMPARE(systemCacheWritesFor(homePath), systemBefore);
}

namespace {

// A process's processor time so far, in s; -1 where unknown.
double processorSeconds(qint64 pid)
{
    clockid_t clock = 0;
    timespec used{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return -1;
    }
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

QByteArray plainPng(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The program sets no limit of its own once sandboxed; the client gives
// each picture its processor time, whatever the program spent before it.
void tst_PictureSandbox::eachPictureGetsItsProcessorTimeFromTheClient()
{
    qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    PictureProcess process;
    QSignalSpy finished(&process, &PictureProcess::finished);
    // Pictures of a tenth of a second or so each, until the program has
    // spent more than a second of its own: a limit left where its start
    // set it would leave the next picture less than its time.
    const QByteArray picture = plainPng(QSize(4000, 3000));
    const qint64 pixels = 4000 * 3000;
    double spent = 0;
    for (int round = 0; round < 80 && spent < 2; ++round) {
        process.decode(picture, pixels);
        QVERIFY(finished.wait(WaitMs));
        QCOMPARE(finished.last().at(0).value<PictureOutcome>().kind, PictureOutcome::Kind::Answered);
        spent = processorSeconds(process.processId());
        QVERIFY(spent >= 0);
    }
    process.decode(picture, pixels);
    rlimit limit{};
    QCOMPARE(prlimit(pid_t(process.processId()), RLIMIT_CPU, nullptr, &limit), 0);
    const double left = double(limit.rlim_cur) - processorSeconds(process.processId());
    QVERIFY2(left >= processlimits::processorSecondsPerPicture() - 0.5,
             qPrintable(QStringLiteral("%1 s left to a picture after %2 s").arg(left).arg(spent)));
    QCOMPARE(limit.rlim_max, rlim_t(processlimits::processorSecondsForLife()));
    QVERIFY(finished.wait(WaitMs));
    QCOMPARE(finished.last().at(0).value<PictureOutcome>().kind, PictureOutcome::Kind::Answered);
    qunsetenv("LUMORA_PICTURE_PROGRAM");
}

void tst_PictureSandbox::itsMessagesReachTheLogBoundedAndEscaped()
{
    qputenv("LUMORA_PICTURE_PROGRAM", PICTURE_PROGRAM_STANDIN);
    LogCapture log;
    PictureProcess process;
    QSignalSpy finished(&process, &PictureProcess::finished);
    const QString said = QStringLiteral("PictureProcess: the picture program said: ");
    for (int picture = 1; picture <= 3; ++picture) {
        process.decode(QByteArray("<svg/>"), 100);
        QVERIFY(finished.wait(WaitMs));
        // However much it says, it is read: it answers.
        QCOMPARE(finished.last().at(0).value<PictureOutcome>().kind, PictureOutcome::Kind::Refused);
        // Each picture's lines are bounded, the rest counted.
        QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(said), picture * ProgramMessages::LinesPerPicture, WaitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        log.count(QStringLiteral("PictureProcess: 4985 more lines of the picture program's were not logged")), 2,
        WaitMs);
    qunsetenv("LUMORA_PICTURE_PROGRAM");

    const QStringList lines = log.lines();
    int forged = 0;
    for (const QString &line : lines) {
        // None passes for a line of the client's own, none holds a control
        // character or more than its bound.
        QVERIFY2(line.startsWith(QLatin1String("PictureProcess: ")) || !line.contains(QLatin1String("forged")),
                 qPrintable(line));
        for (const QChar c : line) {
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7f, qPrintable(line));
        }
        QVERIFY2(line.size() <= said.size() + 4 * ProgramMessages::LineBytes + 64, qPrintable(line.left(600)));
        forged += line.contains(QLatin1String("[I][2026-12-16 00:00:00]")) ? 1 : 0;
    }
    QCOMPARE(forged, 3 * 3);
    QVERIFY(log.contains(said + QStringLiteral("\\x1b[2J\\x1b[31mcleared and red\\x07\\r")));
    QVERIFY(log.contains(said + QString(ProgramMessages::LineBytes, QLatin1Char('W')) +
                         QStringLiteral(" ... (cut, 20000 bytes)")));
}

QTEST_GUILESS_MAIN(tst_PictureSandbox)
#include "tst_picturesandbox.moc"
