#include "reportertestkit.h"

namespace {

struct Captured
{
    QMutex mutex;
    QStringList lines;
};

Captured &captured()
{
    static Captured store;
    return store;
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker locker(&captured().mutex);
    captured().lines.clear();
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&captured().mutex);
    captured().lines.append(message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&captured().mutex);
    return captured().lines;
}

bool LogCapture::contains(const QString &text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString &text) const
{
    int n = 0;
    for (const QString &line : lines()) {
        if (line.contains(text)) {
            ++n;
        }
    }
    return n;
}

ClockDriver::ClockDriver(FakeClock &clock, qint64 stepMs)
{
    QObject::connect(&m_timer, &QTimer::timeout, [&clock, stepMs] { clock.advance(stepMs); });
    m_timer.start(1);
}
