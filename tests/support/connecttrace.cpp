#include "connecttrace.h"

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

QStringList tracerArguments(const QString &logFile, const QString &program, const QStringList &arguments)
{
    // Only connect() is stopped at (seccomp filter), so the traced program
    // runs at nearly its own speed; signals are not logged.
    return QStringList{QStringLiteral("-f"),      QStringLiteral("-qq"),          QStringLiteral("--seccomp-bpf"),
                       QStringLiteral("-e"),      QStringLiteral("trace=connect"), QStringLiteral("-e"),
                       QStringLiteral("signal=none"), QStringLiteral("-o"),       logFile,
                       QStringLiteral("--"),      program} +
           arguments;
}

qint64 tracedProcessId(qint64 tracerPid, const QString &program)
{
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() != wanted) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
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
