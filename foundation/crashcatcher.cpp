#include "foundation/crashcatcher.h"

#include "foundation/logflusher.h"
#include "platform/os/crashrecord.h"
#include "platform/os/crashsignals.h"
#include "platform/os/kernelfs.h"
#include "platform/os/processes.h"

#include <QByteArray>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <typeinfo>
#include <ucontext.h>

namespace crash = platform::os::crash;

namespace {

constexpr char ToolName[] = "VedraBugReport";
constexpr std::size_t PathSize = 4096;
constexpr int ExitAfterCrash = 128; // plus the signal number, as a shell reports a signal's end

std::atomic<bool> s_installed{false};
std::atomic<int> s_reportsRunning{0};
bool s_silent = false;
crash::CrashRecordHead *s_record = nullptr;
char s_toolPath[PathSize] = {};

// Per-thread state, read inside signal handlers: initial-exec TLS is a plain
// offset from the thread pointer, with no allocation on first use.
#define CRASH_TLS thread_local __attribute__((tls_model("initial-exec")))
CRASH_TLS int t_reporting = 0;
CRASH_TLS std::uint32_t t_reportCount = 0;
// Set by the terminate handler for the report of the abort that follows.
CRASH_TLS std::uint32_t t_pendingCode = 0;
CRASH_TLS char t_pendingNote[crash::NoteSize] = {};

void markEnding()
{
    if (s_record) {
        __atomic_store_n(&s_record->state, crash::StateEnding, __ATOMIC_SEQ_CST);
    }
}

[[noreturn]] void endAfterCrash(int signal)
{
    markEnding();
    platform::os::endProcessNow(ExitAfterCrash + signal);
}

// Upper-case hex of pointer width, as the tool's command line expects.
char *appendHex(char *out, std::uint64_t value)
{
    for (int shift = int(sizeof(void *)) * 8 - 4; shift >= 0; shift -= 4) {
        *out++ = "0123456789ABCDEF"[(value >> shift) & 0xf];
    }
    return out;
}

char *appendDecimal(char *out, std::uint64_t value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count) {
        *out++ = digits[--count];
    }
    return out;
}

char *appendText(char *out, const char *text)
{
    while (*text) {
        *out++ = *text++;
    }
    return out;
}

void copyRegisters(crash::CrashInfoBlock &info, const ucontext_t *context)
{
    if (!context) {
        return;
    }
#if defined(__x86_64__)
    info.registerSet = crash::RegistersX86_64;
    info.registerCount = NGREG;
    for (int i = 0; i < NGREG; ++i) {
        info.registers[i] = std::uint64_t(context->uc_mcontext.gregs[i]);
    }
    info.stackPointer = std::uint64_t(context->uc_mcontext.gregs[REG_RSP]);
    info.instructionPointer = std::uint64_t(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    info.registerSet = crash::RegistersAArch64;
    info.registerCount = 34;
    for (int i = 0; i < 31; ++i) {
        info.registers[i] = context->uc_mcontext.regs[i];
    }
    info.registers[31] = context->uc_mcontext.sp;
    info.registers[32] = context->uc_mcontext.pc;
    info.registers[33] = context->uc_mcontext.pstate;
    info.stackPointer = context->uc_mcontext.sp;
    info.instructionPointer = context->uc_mcontext.pc;
#endif
}

// Runs on the crashing thread, on the alternate stack where it has one; only
// async-signal-safe calls from here on.
void onCrashSignal(int signal, siginfo_t *signalInfo, void *context)
{
    if (t_reporting) {
        endAfterCrash(signal); // a crash inside this thread's report
    }
    t_reporting = 1;
    s_reportsRunning.fetch_add(1);
    // The lines that explain the crash are still in the log's buffer.
    LogFlusher::flushFromSignal();

    crash::CrashInfoBlock info;
    std::memset(&info, 0, sizeof info);
    info.magic = crash::InfoMagic;
    info.size = sizeof info;
    info.threadId = platform::os::currentThreadId();
    info.reportCount = ++t_reportCount;
    const std::uint64_t now = platform::os::bootClockNowUs();
    const std::uint64_t start = platform::os::processStartUs();
    info.runTimeUs = (start && now > start) ? now - start : 0;
    info.endsProcess = 1;
    info.signal = signal;
    info.signalCode = signalInfo ? signalInfo->si_code : 0;
    info.exceptionCode = t_pendingCode;
    std::memcpy(info.note, t_pendingNote, sizeof info.note);
    // si_addr holds the faulting address only for faults the kernel raised
    // (positive si_code); for abort and kill it overlaps the sender's id.
    if (signalInfo && signalInfo->si_code > 0) {
        info.faultAddress = std::uint64_t(reinterpret_cast<std::uintptr_t>(signalInfo->si_addr));
    }
    info.contextAddress = std::uint64_t(reinterpret_cast<std::uintptr_t>(context));
    info.recordAddress = std::uint64_t(reinterpret_cast<std::uintptr_t>(s_record));
    info.availableMemory = platform::os::availableMemoryBytes();
    copyRegisters(info, static_cast<const ucontext_t *>(context));
    void *frames[crash::MaxFrames];
    const int depth = ::backtrace(frames, crash::MaxFrames);
    info.backtraceDepth = depth > 0 ? std::uint32_t(depth) : 0;
    for (std::uint32_t i = 0; i < info.backtraceDepth; ++i) {
        info.backtrace[i] = std::uint64_t(reinterpret_cast<std::uintptr_t>(frames[i]));
    }

    platform::os::AnswerPipe pipe;
    if (platform::os::isExecutable(s_toolPath) && platform::os::openAnswerPipe(pipe)) {
        char bugInfo[200];
        char *out = appendText(bugInfo, "/buginfo:");
        out = appendHex(out, std::uint64_t(pipe.writeFd));
        *out++ = ':';
        out = appendHex(out, 0);
        *out++ = ':';
        out = appendHex(out, std::uint64_t(reinterpret_cast<std::uintptr_t>(&info)));
        *out++ = ':';
        out = appendDecimal(out, std::uint64_t(platform::os::currentProcessId()));
        *out = '\0';
        char program[] = "bugreport";
        char silence[] = "/silence";
        char *arguments[] = {program, s_silent ? silence : bugInfo, s_silent ? bugInfo : nullptr, nullptr};
        if (platform::os::startWithAnswerPipe(s_toolPath, arguments, pipe) > 0) {
            platform::os::waitForAnswer(pipe);
        } else {
            platform::os::closeAnswerPipe(pipe);
        }
    }

    t_reporting = 0;
    // A report of another thread may still be reading this process; ending
    // now would leave its dump without the memory it was about to read.
    if (s_reportsRunning.fetch_sub(1) > 1) {
        platform::os::waitWhile([] { return s_reportsRunning.load() > 0; });
    }
    endAfterCrash(signal);
}

// std::terminate: an uncaught exception, or a call without one (a pure virtual
// call ends here). The abort that follows makes the report.
[[noreturn]] void onTerminate()
{
    std::memset(t_pendingNote, 0, sizeof t_pendingNote);
    const char *remark = "terminate called without an active exception";
    if (const std::type_info *type = abi::__cxa_current_exception_type()) {
        remark = "uncaught exception of type ";
        std::strncat(t_pendingNote, remark, sizeof t_pendingNote - 1);
        std::strncat(t_pendingNote, type->name(), sizeof t_pendingNote - 1 - std::strlen(t_pendingNote));
        t_pendingCode = 0;
    } else {
        std::strncat(t_pendingNote, remark, sizeof t_pendingNote - 1);
        t_pendingCode = crash::PureCallCode;
    }
    std::abort();
}

QString commandLineText()
{
    QByteArray arguments = platform::os::readKernelFile(QStringLiteral("/proc/self/cmdline"));
    if (arguments.endsWith('\0')) {
        arguments.chop(1);
    }
    return QString::fromUtf8(arguments.replace('\0', ' '));
}

crash::CrashRecordHead *buildRecord(int number, const QString &applicationName, const QString &productName, bool flag,
                                    bool silent, const QString &executable)
{
    const QString texts[crash::TextCount] = {applicationName, productName, executable, commandLineText(), executable};
    std::size_t size = sizeof(crash::CrashRecordHead);
    for (const QString &text : texts) {
        size += (std::size_t(text.size()) + 1) * sizeof(char16_t);
    }
    // Never freed: the tool reads it from outside until the process ends.
    auto *bytes = static_cast<unsigned char *>(std::calloc(1, size));
    if (!bytes) {
        return nullptr;
    }
    auto *record = reinterpret_cast<crash::CrashRecordHead *>(bytes);
    record->size = std::uint32_t(size);
    record->magic = crash::RecordMagic;
    record->processId = std::uint32_t(platform::os::currentProcessId());
    record->installThreadId = platform::os::currentThreadId();
    record->number = std::uint32_t(number);
    record->flag = flag ? 1 : 0;
    record->silent = silent ? 1 : 0;
    record->state = crash::StateArmed;
    std::size_t offset = sizeof(crash::CrashRecordHead);
    for (int i = 0; i < crash::TextCount; ++i) {
        record->textOffsets[i] = std::uint32_t(offset);
        const std::size_t length = std::size_t(texts[i].size()) * sizeof(char16_t);
        std::memcpy(bytes + offset, texts[i].utf16(), length);
        offset += length + sizeof(char16_t);
    }
    return record;
}

} // namespace

int installCrashCatcher(int number, const QString &applicationName, const QString &productName, bool flag, bool silent)
{
    if (s_installed.exchange(true)) {
        return 0;
    }
    char executable[PathSize] = {};
    platform::os::executablePath(executable, sizeof executable);
    const QString executablePath = QString::fromUtf8(executable);

    // The tool's path is made now: at crash time there is no heap to make it.
    const int slash = executablePath.lastIndexOf(QLatin1Char('/'));
    const QByteArray toolPath = (executablePath.left(slash + 1) + QLatin1String(ToolName)).toUtf8();
    if (std::size_t(toolPath.size()) < sizeof s_toolPath) {
        std::memcpy(s_toolPath, toolPath.constData(), std::size_t(toolPath.size()));
    }
    s_silent = silent;

    // The first backtrace loads the unwinder; later ones allocate nothing.
    void *warmUp[4];
    ::backtrace(warmUp, 4);

    s_record = buildRecord(number, applicationName, productName, flag, silent, executablePath);
    platform::os::installCrashHandlers(onCrashSignal, onTerminate);
    if (s_record) {
        s_record->startTimeUs = platform::os::processStartUs();
    }
    platform::os::allowDescendantsToReadMemory();
    platform::os::setOwnProcessEndingHook(markEnding);
    std::atexit(markEnding);
    std::at_quick_exit(markEnding);
    return 0;
}
