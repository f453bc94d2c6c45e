#include "widgets/pictures/pictureprocess.h"

#include "foundation/clock.h"
#include "platform/os/childprogram.h"
#include "widgets/pictures/pictureanimationcheck.h"
#include "widgets/pictures/pictureanswercheck.h"
#include "widgets/pictures/picturebudget.h"
#include "widgets/pictures/pictureprotocol.h"
#include "widgets/pictures/program/processlimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often the clock is looked at while the program is at a picture.
const int tickMs = 250;

// Whether the signal is one a program raises on itself at a fault of its
// own (a decoder that read or jumped astray, or aborted on what it found):
// what it was at is no picture it can make. The signals of its bounds
// (SIGXCPU) and of others (a kill) say nothing of the picture.
bool isCrash(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGABRT ||
           signal == SIGSYS || signal == SIGTRAP;
}

// A reason the program gives is a short text; what goes beyond this is not
// one.
const quint32 maximumReasonBytes = 4096;

// One of the figures the system keeps of each of the process's threads, in
// ns (/proc/<pid>/task/<tid>/schedstat: "<on a processor> <waiting on a run
// queue> <time slices>"), summed over its threads: the program draws on a
// thread of its pool while its main thread waits for it, and a library may
// draw on threads of its own. -1 where the system does not tell.
qint64 scheduleFigureNs(qint64 pid, int field)
{
    if (pid <= 0) {
        return -1;
    }
    const QByteArray tasks = "/proc/" + QByteArray::number(pid) + "/task";
    DIR *const folder = ::opendir(tasks.constData());
    if (!folder) {
        return -1;
    }
    qint64 sum = -1;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const QByteArray path = tasks + '/' + entry->d_name + "/schedstat";
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A thread that ended meanwhile.
            continue;
        }
        char text[128];
        const ssize_t count = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        const QList<QByteArray> fields =
            count > 0 ? QByteArray(text, int(count)).simplified().split(' ') : QList<QByteArray>();
        bool ok = false;
        const qint64 value = fields.size() > field ? fields.at(field).toLongLong(&ok) : -1;
        if (ok) {
            sum = qMax<qint64>(sum, 0) + value;
        }
    }
    ::closedir(folder);
    return sum;
}

// How long the process's threads have waited on a run queue for a
// processor, in ns; -1 where the system does not tell.
qint64 runQueueWaitNs(qint64 pid)
{
    return scheduleFigureNs(pid, 1);
}

// How long the process's threads have run on a processor, in ns; -1 where
// the system does not tell.
qint64 processorNs(qint64 pid)
{
    return scheduleFigureNs(pid, 0);
}

// A reason from the program goes into a log line: one line of printable
// text.
QString printable(const QByteArray &text)
{
    QString reason = QString::fromUtf8(text).left(256);
    for (QChar &c : reason) {
        if (!c.isPrint()) {
            c = QLatin1Char(' ');
        }
    }
    return reason.trimmed();
}

// The program's pipes hold this much (the most an unprivileged process may
// ask): a small picture goes over in one write, a picture of 32 MiB in a few
// dozen turns of the client's event loop rather than in hundreds of the
// kernel's 64 KiB.
const int pipeBytes = 1024 * 1024;

// Device pixels to a CSS pixel on the screen of the highest: an SVG drawn
// at them is as sharp as the engine's own drawing on any of them.
double pixelRatio()
{
    const auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return application ? qMax(1.0, double(application->devicePixelRatio())) : 1.0;
}

// What the program is started with of the client's environment: where the
// user's fonts, their configuration and caches are, the locale its text
// takes, where its own libraries are, the runtime folder Qt asks for (and
// makes one in /tmp where it is not told), and the sanitizers' options
// and the budget scale (picturebudget.h) of a test build; and the client's
// own id, by which the program sees it still has its client as it binds its
// end to the client's. Nothing else: a decoder that a hostile picture took
// over would read the client's tokens and keys there.
QByteArrayList programEnvironment()
{
    static const char *const kept[] = {
        "HOME",           "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",   "XDG_DATA_DIRS",
        "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "LANG",
        "LANGUAGE",       "LC_ALL",          "LC_CTYPE",        "LD_LIBRARY_PATH", "QT_PLUGIN_PATH",
        "ASAN_OPTIONS",   "UBSAN_OPTIONS",   "LSAN_OPTIONS",    "TSAN_OPTIONS",    "LUMORA_PICTURE_BUDGET_SCALE",
    };
    QByteArrayList environment;
    for (const char *name : kept) {
        if (qEnvironmentVariableIsSet(name)) {
            environment << QByteArray(name) + '=' + qgetenv(name);
        }
    }
    environment << QByteArray(pictureprotocol::ClientVariable) + '=' + QByteArray::number(qint64(::getpid()));
    return environment;
}

// Gives the program the processor time of the picture it is handed next
// (processlimits.h): the program cannot move its own limit. false where the
// system would not.
bool limitProcessorTimeForNextPicture(qint64 pid)
{
    clockid_t clock = 0;
    timespec used{};
    rlimit limit{};
    if (pid <= 0 || clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &used) != 0 ||
        prlimit(pid_t(pid), RLIMIT_CPU, nullptr, &limit) != 0) {
        return false;
    }
    // Within its life: one with no room for the picture's time retires.
    limit.rlim_cur = processlimits::processorLimitAfter(rlim_t(used.tv_sec));
    if (limit.rlim_max != RLIM_INFINITY) {
        limit.rlim_cur = qMin(limit.rlim_cur, limit.rlim_max);
    }
    return prlimit(pid_t(pid), RLIMIT_CPU, &limit, nullptr) == 0;
}

int registerOutcome()
{
    return qRegisterMetaType<PictureOutcome>();
}

} // namespace

qint64 PictureProcess::clockBoundMs()
{
    return picturebudget::scaledMs(ClockBoundMs);
}

QString PictureProcess::programPath()
{
    const QString overridden = qEnvironmentVariable("LUMORA_PICTURE_PROGRAM");
    if (!overridden.isEmpty()) {
        return overridden;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("LumoraPictures"));
}

PictureProcess::PictureProcess(QObject *parent)
    : QObject(parent)
{
    static const int registered = registerOutcome();
    Q_UNUSED(registered)
    m_tick.setInterval(tickMs);
    connect(&m_tick, &QTimer::timeout, this, &PictureProcess::onTick);
}

PictureProcess::~PictureProcess()
{
    closeInput();
    if (m_process) {
        // Killed, and taken once the system tells its end: never waited
        // for here but as the application ends.
        disconnect(m_process, nullptr, this, nullptr);
        m_process->deleteWhenFinished();
        m_process = nullptr;
    }
}

bool PictureProcess::hasEnded() const
{
    return m_ended || (m_process && m_process->isRunning() && m_process->hasExited());
}

qint64 PictureProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void PictureProcess::start()
{
    // A write to a program that has gone fails (EPIPE) rather than end the
    // client.
    static const bool pipeSignalIgnored = [] {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        return sigaction(SIGPIPE, &ignore, nullptr) == 0;
    }();
    Q_UNUSED(pipeSignalIgnored)
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        // The picture about to be handed over hears of it from the event
        // loop.
        m_endReason = QStringLiteral("the picture program could not be given a pipe");
        QMetaObject::invokeMethod(this, &PictureProcess::finishEnd, Qt::QueuedConnection);
        return;
    }
    // The program blocks on its end; ours never does. A pipe's size belongs
    // to the pipe, whichever end sets it.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    fcntl(ends[1], F_SETPIPE_SZ, pipeBytes);
    m_input = ends[1];
    m_programFile = programPath();
    m_process = new platform::os::ChildProgram(this);
    connect(m_process, &platform::os::ChildProgram::readyRead, this, &PictureProcess::onOutput);
    connect(m_process, &platform::os::ChildProgram::errorReadyRead, this, &PictureProcess::onErrorOutput);
    connect(m_process, &platform::os::ChildProgram::finished, this, &PictureProcess::onProgramFinished);
    m_process->setEnvironment(programEnvironment());
    QString error;
    const bool started = m_process->start(programPath(), ends[0], pipeBytes, &error);
    // Its reading end is the program's own now.
    ::close(ends[0]);
    if (!started) {
        closeInput();
        m_endReason = QStringLiteral("the picture program could not start (%1: %2)").arg(programPath(), error);
        // The picture about to be handed over hears of it from the event
        // loop.
        QMetaObject::invokeMethod(this, &PictureProcess::finishEnd, Qt::QueuedConnection);
        return;
    }
    m_writable = new QSocketNotifier(m_input, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &PictureProcess::writePending);
}

void PictureProcess::startProgram()
{
    if (!m_process && m_endReason.isEmpty()) {
        start();
    }
}

void PictureProcess::writePending()
{
    while (m_input >= 0 && m_written < m_request.size() + m_picture.size()) {
        iovec parts[2];
        int count = 0;
        const qint64 header = m_request.size();
        if (m_written < header) {
            parts[count++] = {const_cast<char *>(m_request.constData()) + m_written, size_t(header - m_written)};
            parts[count++] = {const_cast<char *>(m_picture.constData()), size_t(m_picture.size())};
        } else {
            const qint64 at = m_written - header;
            parts[count++] = {const_cast<char *>(m_picture.constData()) + at, size_t(m_picture.size() - at)};
        }
        const ssize_t put = ::writev(m_input, parts, count);
        if (put > 0) {
            m_written += put;
            m_requestWritten += put;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            m_writable->setEnabled(true);
            return;
        } else {
            // The program has gone, or goes: its end is reported. Gone
            // before a byte of this request: the picture is no cause of it.
            if (m_written == 0) {
                m_goneBeforeRequest = true;
                return;
            }
            break;
        }
    }
    if (m_writable) {
        m_writable->setEnabled(false);
    }
    if (m_written == m_request.size() + m_picture.size()) {
        m_fedMs = Clock::nowMs();
        m_startedWaitNs = runQueueWaitNs(processId());
    }
    m_request.clear();
    m_picture.clear();
    m_written = 0;
}

void PictureProcess::closeInput()
{
    if (m_input >= 0) {
        delete m_writable;
        m_writable = nullptr;
        ::close(m_input);
        m_input = -1;
    }
}

void PictureProcess::decode(const QByteArray &picture, qint64 maximumPixels, const QByteArray &fragment)
{
    Q_ASSERT(!m_busy && !m_ended);
    startProgram();
    m_busy = true;
    m_messages.startPicture();
    m_handed = picture;
    m_answerHeader.clear();
    m_answer.clear();
    m_maximumPixels = maximumPixels;
    ++m_id;
    m_startedMs = Clock::nowMs();
    m_fedMs = 0;
    m_startedWaitNs = -1;
    m_startedProcessorNs = processorNs(processId());
    m_tick.start();
    QByteArray header;
    header.reserve(pictureprotocol::RequestHeaderBytes);
    const bool withFragment = pictureprotocol::isFragment(fragment);
    header.append(withFragment ? pictureprotocol::FragmentRequestMagic : pictureprotocol::RequestMagic, 4);
    pictureprotocol::appendNumber(header, m_id);
    pictureprotocol::appendNumber(header, quint32(qBound<qint64>(1, maximumPixels, 0xffffffffLL)));
    pictureprotocol::appendNumber(header, quint32(picture.size()));
    pictureprotocol::appendNumber(header, quint32(qRound(pixelRatio() * 100)));
    if (withFragment) {
        pictureprotocol::appendNumber(header, quint32(fragment.size()));
        header.append(fragment);
    }
    m_request = header;
    m_picture = picture;
    m_written = 0;
    m_requestWritten = 0;
    m_goneBeforeRequest = false;
    // Its first picture has the time the program set at its start.
    if (m_id > 1 && !limitProcessorTimeForNextPicture(processId())) {
        // Handed to a fresh program, whose first picture needs no more.
        m_goneBeforeRequest = true;
        endProgram(QStringLiteral("the picture program's processor time could not be set (%1)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    writePending();
}

void PictureProcess::onErrorOutput()
{
    // A turn of the event loop takes at most this much; what is left is
    // announced again.
    const int chunkBytes = 64 * 1024;
    for (int chunk = 0; chunk < 16 && m_process; ++chunk) {
        const QByteArray bytes = m_process->readErrorOutput(chunkBytes);
        if (bytes.isEmpty()) {
            return;
        }
        m_messages.take(bytes);
    }
}

void PictureProcess::onOutput()
{
    if (!m_process) {
        return;
    }
    if (!m_busy) {
        if (m_process->bytesAvailable() > 0) {
            endProgram(QStringLiteral("the picture program spoke out of turn"));
        }
        return;
    }
    if (!takeAnswer()) {
        endProgram(QStringLiteral("the picture program garbled its answer"));
    }
}

bool PictureProcess::takeAnswer()
{
    using namespace pictureprotocol;
    // The header apart from the body, so that the body is the array the
    // picture's owner is handed, never copied out of a larger one.
    if (m_answerHeader.size() < AnswerHeaderBytes) {
        m_answerHeader += m_process->read(AnswerHeaderBytes - m_answerHeader.size());
        if (m_answerHeader.size() < AnswerHeaderBytes) {
            return true;
        }
    }
    const char *const header = m_answerHeader.constData();
    if (memcmp(header, AnswerMagic, 4) != 0 || numberAt(header, 4) != m_id) {
        return false;
    }
    const quint32 kind = numberAt(header, 8);
    const QSize source(int(qMin<quint32>(numberAt(header, 12), 0x7fffffffu)),
                       int(qMin<quint32>(numberAt(header, 16), 0x7fffffffu)));
    const quint32 width = numberAt(header, 20);
    const quint32 height = numberAt(header, 24);
    const quint32 length = numberAt(header, 28);
    const bool animation = kind == quint32(AnswerKind::Gif);
    const bool drawing = kind == quint32(AnswerKind::SvgDrawing);
    const bool picture = kind == quint32(AnswerKind::Png) || kind == quint32(AnswerKind::Jpeg) || animation || drawing;
    if ((!picture && kind != quint32(AnswerKind::Refused)) || length > MaximumAnswerBytes ||
        (!picture && length > maximumReasonBytes)) {
        return false;
    }
    if (picture && (width == 0 || height == 0 || quint64(width) * height > quint64(m_maximumPixels))) {
        return false;
    }
    if (m_answer.size() < qint64(length)) {
        m_answer += m_process->read(qint64(length) - m_answer.size());
        if (m_answer.size() < qint64(length)) {
            return true;
        }
    }
    // Nothing follows an answer until the next request.
    if (m_process->bytesAvailable() > 0) {
        return false;
    }
    PictureOutcome outcome;
    outcome.sourceSize = source.width() > 0 && source.height() > 0 ? source : QSize();
    if (picture) {
        // What the page is handed is laid out exactly as our encoder writes
        // it, at the size the program says: only a program a hostile
        // picture took over (or one not ours) answers anything else, and it
        // answers no more.
        const QSize size{int(width), int(height)};
        QByteArray encoded = m_answer;
        if (drawing) {
            // Its sizing, then its PNG.
            const quint32 sizingBytes = m_answer.size() >= 4 ? numberAt(m_answer.constData(), 0) : ~0u;
            if (sizingBytes > quint32(MaximumSizingBytes) || 4 + sizingBytes > quint32(m_answer.size())) {
                return false;
            }
            outcome.drawnSvg = DrawnSvg::fromSizing(m_answer.mid(4, int(sizingBytes)));
            if (!outcome.drawnSvg) {
                return false;
            }
            encoded = m_answer.mid(4 + int(sizingBytes));
            if (outcome.drawnSvg->placedAsPng(QSize(int(width), int(height)))) {
                outcome.drawnSvg.reset();
            }
        }
        QString wrong;
        QByteArray type;
        if (animation) {
            type = "image/gif";
            pictureanimationcheck::isOurGif(encoded, size, &wrong);
        } else if (kind == quint32(AnswerKind::Jpeg)) {
            type = "image/jpeg";
            wrong = pictureanswercheck::jpeg(encoded, size);
        } else {
            type = "image/png";
            wrong = pictureanswercheck::png(encoded, size);
        }
        if (!wrong.isEmpty()) {
            endProgram(QStringLiteral("the picture program answered an %1 our encoder does not write (%2)")
                           .arg(QString::fromLatin1(type), wrong));
            return true;
        }
        outcome.kind = PictureOutcome::Kind::Answered;
        outcome.type = type;
        outcome.bytes = encoded;
        outcome.size = size;
    } else {
        outcome.kind = PictureOutcome::Kind::Refused;
        outcome.reason = QStringLiteral("the picture program refused it (%1)").arg(printable(m_answer));
    }
    outcome.programId = processId();
    const qint64 ranNs = processorNs(processId());
    outcome.processorMs = m_startedProcessorNs >= 0 && ranNs >= m_startedProcessorNs
                              ? double(ranNs - m_startedProcessorNs) / 1e6
                              : -1;
    // What the program said before it answered belongs to this picture.
    onErrorOutput();
    m_answerHeader.clear();
    m_answer.clear();
    m_handed.clear();
    m_busy = false;
    m_begun = true;
    m_tick.stop();
    emit finished(outcome);
    return true;
}

void PictureProcess::onTick()
{
    if (!m_busy) {
        return;
    }
    // A busy event loop may come here before it reads an answer that is
    // already there: taken first, it is never judged late.
    onOutput();
    if (!m_busy || !m_endReason.isEmpty()) {
        return;
    }
    const qint64 now = Clock::nowMs();
    const qint64 boundMs = clockBoundMs();
    // The reason names the bound that ended the program.
    const auto late = [](qint64 ms) {
        return QStringLiteral("the picture program went past %1 s on the clock").arg(ms / 1000);
    };
    const qint64 starvedMs = picturebudget::scaledMs(StarvedBoundMs);
    if (now - m_startedMs > starvedMs) {
        endProgram(late(starvedMs));
        return;
    }
    // The program's own time runs from the moment it had the whole picture
    // to the moment its answer began: a busy client that writes the
    // picture or reads the answer late keeps it waiting on the pipe, which
    // is no fault of it (and the bound above still holds a program that
    // never reads or never ends its answer).
    if (m_fedMs == 0 || !m_answerHeader.isEmpty()) {
        return;
    }
    const qint64 elapsedMs = now - m_fedMs;
    if (elapsedMs <= boundMs) {
        return;
    }
    // A program that a busy machine kept waiting for a processor is not
    // stuck: that wait does not count. Running or blocked, it does; the
    // program's own processor bound ends it long before this where it runs.
    qint64 waitedMs = 0;
    const qint64 waitNs = runQueueWaitNs(processId());
    if (m_startedWaitNs >= 0 && waitNs >= m_startedWaitNs) {
        waitedMs = (waitNs - m_startedWaitNs) / 1000000;
    }
    if (elapsedMs - waitedMs > boundMs) {
        endProgram(late(boundMs));
    }
}

void PictureProcess::endProgram(const QString &reason)
{
    if (m_ended || !m_endReason.isEmpty()) {
        return;
    }
    m_endReason = reason;
    m_tick.stop();
    if (m_process && m_process->isRunning()) {
        // Its end is reported once the process is gone.
        m_killed = true;
        m_process->kill();
    } else {
        finishEnd();
    }
}

void PictureProcess::onProgramFinished(int exitCode, int signal)
{
    if (m_endReason.isEmpty()) {
        if (signal != 0) {
            m_endReason = signal == SIGXCPU ? QStringLiteral("the picture program went past its time bound (SIGXCPU)")
                                            : QStringLiteral("the picture program crashed with signal %1").arg(signal);
            if (isCrash(signal)) {
                m_endRefusal = PictureRefusal::NotAPicture;
            }
        } else if (exitCode == pictureprotocol::ExitRetired) {
            // It started on no picture it was handed.
            m_goneBeforeRequest = true;
            m_endReason = QStringLiteral("the picture program retired at the end of its processor time");
        } else if (exitCode == pictureprotocol::ExitOutOfMemory) {
            m_endReason = QStringLiteral("the picture program went past its memory bound (exit code %1)").arg(exitCode);
        } else {
            m_endReason = QStringLiteral("the picture program ended with exit code %1").arg(exitCode);
        }
    }
    finishEnd();
}

bool PictureProcess::requestUnread() const
{
    if (m_requestWritten == 0) {
        return true;
    }
    int waiting = 0;
    return m_input >= 0 && ::ioctl(m_input, FIONREAD, &waiting) == 0 && waiting == m_requestWritten;
}

void PictureProcess::finishEnd()
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    // A program whose input still holds all that was written of its
    // request never began on it: the request is no cause of its end. Of its
    // first request, its start failed; of a later one, it was ending when
    // the request came (killed while idle, its last threads still on their
    // way out, so that the write found its input open).
    const bool unread = !m_busy || requestUnread();
    m_endedAtStart = !m_killed && !m_begun && unread;
    m_goneBeforeRequest = m_goneBeforeRequest || (m_busy && !m_killed && unread);
    closeInput();
    m_tick.stop();
    m_messages.finish();
    if (m_busy) {
        m_busy = false;
        PictureOutcome outcome;
        outcome.kind = m_goneBeforeRequest ? PictureOutcome::Kind::Unread : PictureOutcome::Kind::Ended;
        outcome.reason = m_endReason;
        outcome.refusal = m_goneBeforeRequest ? PictureRefusal::None : m_endRefusal;
        if (m_goneBeforeRequest) {
            outcome.bytes = m_handed;
        }
        m_handed.clear();
        emit finished(outcome);
    }
    emit ended();
}
