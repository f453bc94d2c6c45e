/*
 * Turns a crash in another process into two text files. read() copies the information block, the
 * record it points to, the memory map and a piece of the stack into members; write() works from
 * those copies, so read() must have returned true first. write() picks an unused file name, then
 * builds the companion around signature() and the dump from dumpText(), which resolve the frames
 * against the same map.
 */
#include "crashdump.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>
#include <cstring>

namespace crash = platform::os::crash;

namespace {

constexpr std::size_t StackWindow = 32 * 1024;
// The size is taken from the crashed process and decides how much is allocated here, hence a
// ceiling.
constexpr std::uint32_t LargestRecord = 1024 * 1024;

// The position in the table is the register's index in the information block; the order is that of
// gregs in glibc's x86-64 ucontext, so entries must not be sorted or regrouped.
const char *const X86_64Registers[] = {"r8",  "r9",     "r10",    "r11", "r12",    "r13",     "r14", "r15",
                                       "rdi", "rsi",    "rbp",    "rbx", "rdx",    "rax",     "rcx", "rsp",
                                       "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};

// digits is a minimum width that pads with zeros and cuts nothing: hex(0x2a, 4) gives "0x002a",
// hex(0x1a2b, 1) gives "0x1a2b".
QString hex(std::uint64_t value, int digits = 16)
{
    return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0'));
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    case SIGTRAP:
        return QStringLiteral("SIGTRAP");
    case SIGSYS:
        return QStringLiteral("SIGSYS");
    default:
        return QStringLiteral("signal");
    }
}

// Falls back to "r" and the index for an unknown set or an x86-64 index past the table, e.g.
// "r23".
QString registerName(std::uint32_t set, std::uint32_t index)
{
    if (set == crash::RegistersX86_64 && index < sizeof X86_64Registers / sizeof *X86_64Registers) {
        return QLatin1String(X86_64Registers[index]);
    }
    if (set == crash::RegistersAArch64) {
        static const char *const tail[] = {"sp", "pc", "pstate"};
        // 0 to 30 are x0 to x30, 31 is sp, 32 pc and 33 pstate; the clamp keeps a larger index
        // inside the table.
        return index < 31 ? QStringLiteral("x%1").arg(index) : QLatin1String(tail[qMin(index - 31, 2u)]);
    }
    return QStringLiteral("r%1").arg(index);
}

// Readable by the user alone: a dump holds the crashed program's memory.
bool saveFile(const QString &path, const QByteArray &content)
{
    // QSaveFile writes to a temporary file and renames it in commit(), so the final name never
    // shows half a file. If an earlier step fails, commit() is skipped and the temporary file is
    // dropped.
    QSaveFile file(path);
    // Permissions are narrowed before the first byte of content is written.
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file.write(content) == content.size() && file.commit();
}

} // namespace

bool CrashDump::read(int pid, std::uint64_t infoAddress)
{
    m_pid = pid;
    const ProcessMemory memory(pid);
    // The size must match exactly, since the block is copied as raw bytes into this program's own
    // layout of it.
    if (!memory.read(infoAddress, &m_info, sizeof m_info) || m_info.magic != crash::InfoMagic ||
        m_info.size != sizeof m_info) {
        return false;
    }
    // The block's content comes from the crashed process: the note may lack its terminator, and
    // the counts below bound loops over fixed arrays.
    m_info.note[sizeof m_info.note - 1] = '\0';
    m_info.backtraceDepth = qMin<std::uint32_t>(m_info.backtraceDepth, crash::MaxFrames);
    m_info.registerCount = qMin<std::uint32_t>(m_info.registerCount, crash::MaxRegisters);

    crash::CrashRecordHead head{};
    // The head is read alone first to learn the full size. The lower limit ensures that m_record
    // can later be viewed as a CrashRecordHead.
    if (!memory.read(m_info.recordAddress, &head, sizeof head) || head.magic != crash::RecordMagic ||
        head.size < sizeof head || head.size > LargestRecord) {
        return false;
    }
    m_record = memory.read(m_info.recordAddress, head.size);
    if (m_record.isEmpty()) {
        return false;
    }

    m_map = readMemoryMap(pid);
    // Only the mapping that holds the stack pointer is copied from, up to StackWindow bytes. With
    // 0x2000 bytes left in the mapping 8192 are taken, with 0x9000 left 32768.
    m_stackStart = m_info.stackPointer;
    std::uint64_t stackEnd = m_stackStart;
    for (const Mapping &mapping : m_map) {
        if (m_stackStart >= mapping.start && m_stackStart < mapping.end) {
            stackEnd = qMin<std::uint64_t>(mapping.end, m_stackStart + StackWindow);
        }
    }
    // A stack pointer outside every mapping leaves both ends equal. The stack is optional: without
    // it read() still succeeds and the dump has an empty stack section.
    if (stackEnd > m_stackStart) {
        m_stack = memory.read(m_stackStart, std::size_t(stackEnd - m_stackStart));
    }
    return true;
}

// The index goes unchecked into textOffsets, so pass only the record's text constants.
QString CrashDump::recordText(int index) const
{
    const auto *head = reinterpret_cast<const crash::CrashRecordHead *>(m_record.constData());
    const std::uint32_t offset = head->textOffsets[index];
    // An offset inside the head or past the record counts as no text.
    if (offset < sizeof *head || offset >= std::uint32_t(m_record.size())) {
        return QString();
    }
    QString text;
    // Stops at a zero unit or where fewer than two bytes remain, so an unterminated text ends with
    // the record.
    for (std::uint32_t at = offset; at + 1 < std::uint32_t(m_record.size()); at += 2) {
        char16_t unit;
        // Copied rather than dereferenced, as the offset need not be aligned for char16_t.
        std::memcpy(&unit, m_record.constData() + at, sizeof unit);
        if (unit == 0) {
            break;
        }
        text.append(QChar(unit));
    }
    return text;
}

QString CrashDump::signature() const
{
    // The hashed key looks like "11;0;libfoo.so+1a2b;?;". Changing its form changes every
    // signature.
    QByteArray key = QByteArray::number(m_info.signal) + ';' + QByteArray::number(m_info.exceptionCode, 16) + ';';
    for (std::uint32_t i = 0; i < m_info.backtraceDepth; ++i) {
        QString path;
        std::uint64_t offset = 0;
        if (moduleOffset(m_map, m_info.backtrace[i], path, offset)) {
            // Folder names are left out, so the same file installed elsewhere gives the same key.
            key += QFileInfo(path).fileName().toUtf8() + '+' + QByteArray::number(qulonglong(offset), 16) + ';';
        } else {
            // The raw address could differ from run to run; the marker keeps the frame's place
            // without it.
            key += "?;";
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex());
}

QByteArray CrashDump::dumpText(const QStringList &toolArguments) const
{
    const auto *head = reinterpret_cast<const crash::CrashRecordHead *>(m_record.constData());
    QStringList lines;
    lines << QStringLiteral("LUMORA CRASH DUMP 1");
    const auto field = [&lines](const char *key, const QString &value) {
        lines << QLatin1String(key) + QLatin1String(": ") + value;
    };
    field("tool", toolArguments.join(QLatin1Char(' ')));
    field("time", QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    field("process", QString::number(m_pid));
    field("application", recordText(crash::ApplicationName));
    field("product", recordText(crash::ProductName));
    field("executable", recordText(crash::ExecutablePath));
    field("command line", recordText(crash::CommandLine));
    field("record size", QString::number(head->size));
    field("record state", QString::number(head->state));
    field("record number", QString::number(head->number));
    field("record flag", QString::number(head->flag));
    field("thread", QString::number(m_info.threadId));
    field("report", QString::number(m_info.reportCount));
    field("run time us", QString::number(m_info.runTimeUs));
    field("available memory", QString::number(m_info.availableMemory));
    field("signal", QStringLiteral("%1 %2").arg(m_info.signal).arg(signalName(m_info.signal)));
    field("signal code", QString::number(m_info.signalCode));
    field("fault address", hex(m_info.faultAddress));
    field("exception code", hex(m_info.exceptionCode, 8));
    field("note", QString::fromUtf8(m_info.note));

    lines << QString() << QStringLiteral("[registers]");
    for (std::uint32_t i = 0; i < m_info.registerCount; ++i) {
        lines << registerName(m_info.registerSet, i) + QLatin1Char(' ') + hex(m_info.registers[i]);
    }

    lines << QString() << QStringLiteral("[backtrace]");
    for (std::uint32_t i = 0; i < m_info.backtraceDepth; ++i) {
        QString path;
        std::uint64_t offset = 0;
        const QString where = moduleOffset(m_map, m_info.backtrace[i], path, offset)
                                  ? QFileInfo(path).fileName() + QLatin1Char('+') + hex(offset, 1)
                                  : QStringLiteral("?");
        // The last two texts go into one arg() call, which replaces in a single pass, so a "%1"
        // within a file name stays as it is.
        lines << QStringLiteral("#%1 %2 %3").arg(i).arg(hex(m_info.backtrace[i]), where);
    }

    lines << QString() << QStringLiteral("[modules]");
    for (const Mapping &mapping : m_map) {
        // Leaves out anonymous memory and kernel names such as "[heap]".
        if (mapping.path.startsWith(QLatin1Char('/'))) {
            lines << QStringLiteral("%1-%2 %3 %4 %5")
                         .arg(hex(mapping.start), hex(mapping.end), mapping.permissions, hex(mapping.offset, 8),
                              mapping.path);
        }
    }

    lines << QString() << QStringLiteral("[stack %1 %2]").arg(hex(m_stackStart)).arg(m_stack.size());
    // The last line may be shorter: 40 bytes give lines of 16, 16 and 8.
    for (int at = 0; at < m_stack.size(); at += 16) {
        lines << hex(m_stackStart + std::uint64_t(at)) + QLatin1Char(' ') +
                     QString::fromLatin1(m_stack.mid(at, 16).toHex(' '));
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool CrashDump::write(const QString &folder, const QStringList &toolArguments)
{
    if (!QDir(folder).exists()) {
        return false;
    }
    QString application = recordText(crash::ApplicationName);
    // The name becomes part of a file name, where a slash would lead into another folder.
    application.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (application.isEmpty()) {
        application = QStringLiteral("crash");
    }
    // Taken once, so that the seconds and the milliseconds in the name belong to the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    const QString stem = QDir(folder).filePath(application + now.toString(QStringLiteral("_yyyy-MM-dd_hh-mm-ss_")) +
                                               QString::number(now.time().msec()));
    // Crashes of two threads may be reported in the same millisecond.
    QString unique = stem;
    // The second dump of a stem gets "_1", the third "_2"; the companion shares the suffix.
    for (int n = 1; QFileInfo::exists(unique + QLatin1String(".dmp")); ++n) {
        unique = stem + QLatin1Char('_') + QString::number(n);
    }
    // Set before anything is saved, so dumpPath() names a finished dump only if write() returned
    // true.
    m_dumpPath = unique + QLatin1String(".dmp");
    const QByteArray companion = "Crash Signature: " + signature().toLatin1() + "\r\n" +
                                 "Application: " + recordText(crash::ApplicationName).toUtf8() + "\r\n" +
                                 "Signal: " + QByteArray::number(m_info.signal) + ' ' +
                                 signalName(m_info.signal).toLatin1() + "\r\n";
    // The companion first: the reporter pairs a dump with it when it finds one.
    return saveFile(unique + QLatin1String(".txt"), companion) && saveFile(m_dumpPath, dumpText(toolArguments));
}
