#include "connecttrace.h"

#include "programprocesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace connecttrace {

bool available()
{
    return !tracer().isEmpty();
}

QString tracer()
{
    return QStandardPaths::findExecutable(QStringLiteral("strace"));
}

#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_TRACE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_TRACE_UNDER_ASAN 1
#endif
#endif

// The leak checker cannot run in a traced process (it ends with a fatal
// error instead of its report), so a sanitizer build checks the traced
// program's memory without it; untraced runs keep the leak check.
static QStringList sanitizerArguments()
{
#ifdef LUMORA_TRACE_UNDER_ASAN
    QString options = qEnvironmentVariable("ASAN_OPTIONS");
    if (!options.isEmpty()) {
        options += QLatin1Char(':');
    }
    return QStringList{QStringLiteral("-E"), QStringLiteral("ASAN_OPTIONS=") + options + QStringLiteral("detect_leaks=0")};
#else
    return QStringList();
#endif
}

QStringList tracerArguments(const QString &logFile, const QString &program, const QStringList &arguments,
                            const QStringList &alsoTraced)
{
    // Only the traced calls are stopped at (seccomp filter), so the traced
    // program runs at nearly its own speed; signals are not logged.
    const QString calls =
        QStringLiteral("trace=") + (QStringList{QStringLiteral("connect")} + alsoTraced).join(QLatin1Char(','));
    return sanitizerArguments() + QStringList{QStringLiteral("-f"),      QStringLiteral("-qq"),          QStringLiteral("--seccomp-bpf"),
                       QStringLiteral("-e"),      calls, QStringLiteral("-e"),
                       QStringLiteral("signal=none"), QStringLiteral("-o"),       logFile,
                       QStringLiteral("--"),      program} +
           arguments;
}

qint64 tracedProcessId(qint64 tracerPid, const QString &program)
{
    for (const qint64 pid : programProcesses(program)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == tracerPid) {
            return pid;
        }
    }
    return 0;
}

QStringList outsideConnects(const QStringList &logFiles)
{
    static const QRegularExpression v4(QStringLiteral("inet_addr\\(\"([^\"]*)\"\\)"));
    static const QRegularExpression v6(QStringLiteral("inet_pton\\(AF_INET6, \"([^\"]*)\""));
    QStringList outside;
    for (const QString &logFile : logFiles) {
        QFile log(logFile);
        if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) {
            continue;
        }
        while (!log.atEnd()) {
            const QString line = QString::fromUtf8(log.readLine()).trimmed();
            if (!line.contains(QLatin1String("connect(")) || !line.contains(QLatin1String("sa_family=AF_INET"))) {
                continue;
            }
            const QRegularExpressionMatch a = v4.match(line);
            const QRegularExpressionMatch b = v6.match(line);
            const QString address = a.hasMatch() ? a.captured(1) : b.captured(1);
            const bool loopback = address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1") ||
                                  address.startsWith(QLatin1String("::ffff:127."));
            if (!loopback) {
                outside << line;
            }
        }
    }
    return outside;
}

} // namespace connecttrace
