/*
 * Reads memory, processor and time figures from the kernel's text files under procRoot(), and the
 * architecture from uname. The file readers fetch the whole text and pick lines out by key; both
 * memory functions share kilobyteField(), while systemTimes() hands its text to
 * parseSystemTimes(), which touches no file itself. Failure shows as false or an empty string, and
 * output parameters are then left unwritten.
 */
#include "platform/os/systemfacts.h"

#include "platform/os/kernelfs.h"

#include <QList>

#include <sys/utsname.h>

namespace {

// Value of a "Key:   1234 kB" line, in bytes.
bool kilobyteField(const QByteArray &text, const QByteArray &key, quint64 &bytes)
{
    for (const QByteArray &line : text.split('\n')) {
        // The colon belongs to the match, so a longer key that begins with the same letters is
        // passed over.
        if (!line.startsWith(key + ':')) {
            continue;
        }
        // "MemTotal:   16384 kB" leaves "16384 kB" after simplified(); its first part, 16384,
        // becomes 16777216 bytes.
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok) {
            return false;
        }
        bytes = value * 1024;
        return true;
    }
    return false;
}

} // namespace

namespace platform::os {

bool physicalMemory(quint64 &totalBytes, quint64 &availableBytes)
{
    bool ok = false;
    const QByteArray text = readKernelFile(procRoot() + QStringLiteral("/meminfo"), &ok);
    // Read into locals first, so the caller gets both figures or neither.
    quint64 total = 0;
    quint64 available = 0;
    if (!ok || !kilobyteField(text, "MemTotal", total) || !kilobyteField(text, "MemAvailable", available)) {
        return false;
    }
    totalBytes = total;
    availableBytes = available;
    return true;
}

bool processResidentMemory(quint64 &bytes)
{
    bool ok = false;
    const QByteArray text = readKernelFile(procRoot() + QStringLiteral("/self/status"), &ok);
    return ok && kilobyteField(text, "VmRSS", bytes);
}

QString processorName()
{
    const QByteArray text = readKernelFile(procRoot() + QStringLiteral("/cpuinfo"));
    for (const QByteArray &line : text.split('\n')) {
        const int colon = line.indexOf(':');
        // The key is padded before its colon, hence trimmed(). The first processor's entry
        // decides.
        if (colon > 0 && line.left(colon).trimmed() == "model name") {
            // The kernel writes ": " and the name as the processor gives it:
            // blanks that lead the name itself are part of it.
            QByteArray name = line.mid(colon + 1);
            if (name.startsWith(' ')) {
                name.remove(0, 1);
            }
            while (name.endsWith(' ') || name.endsWith('\t') || name.endsWith('\r')) {
                name.chop(1);
            }
            return QString::fromUtf8(name);
        }
    }
    return QString();
}

QString machineArchitecture()
{
    struct utsname names;
    if (::uname(&names) != 0) {
        return QString();
    }
    return QString::fromLatin1(names.machine);
}

bool parseSystemTimes(const QByteArray &statText, SystemTimes &times)
{
    const int end = statText.indexOf('\n');
    // simplified() also folds the two blanks after "cpu" into one; split() would otherwise yield
    // an empty field and shift every column.
    const QList<QByteArray> fields = (end < 0 ? statText : statText.left(end)).simplified().split(' ');
    // cpu user nice system idle iowait irq softirq steal …; kernels before 2.6
    // stop after idle.
    if (fields.size() < 5 || fields.at(0) != "cpu") {
        return false;
    }
    // Columns an older kernel leaves out stay zero. Those past the eighth are guest times, which
    // Linux already counts within user and nice.
    std::uint64_t values[8] = {};
    for (int i = 1; i < fields.size() && i <= 8; ++i) {
        bool ok = false;
        values[i - 1] = fields.at(i).toULongLong(&ok);
        if (!ok) {
            return false;
        }
    }
    const std::uint64_t user = values[0] + values[1];
    const std::uint64_t idle = values[3] + values[4];
    const std::uint64_t busyKernel = values[2] + values[5] + values[6] + values[7];
    times.idle = idle;
    times.user = user;
    // For "cpu 100 20 30 400 50 1 2 3", user is 120, idle 450 and kernel 36 + 450 = 486; kernel +
    // user - idle gives the 156 busy ticks.
    times.kernel = busyKernel + idle;
    return true;
}

bool systemTimes(SystemTimes &times)
{
    bool ok = false;
    const QByteArray text = readKernelFile(procRoot() + QStringLiteral("/stat"), &ok);
    return ok && parseSystemTimes(text, times);
}

} // namespace platform::os
