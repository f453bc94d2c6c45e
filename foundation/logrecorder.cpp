/*
 * Passes log lines to a file recorder and, when allowed, copies them to standard error.
 * LogRecorder creates both outputs in open and drops them in close; lines written outside that
 * span are discarded. Its mutex guards the settings, the outputs and the set of texts already
 * copied. DebugViewSwitch reads its setting once, and since open creates a new switch, a reopened
 * log reads it afresh.
 */
#include "foundation/logrecorder.h"

#include "foundation/globals.h"

#include <QMutexLocker>
#include <QSettings>
#include <QStringList>

#include <unistd.h>

void DebugViewSwitch::load()
{
    if (m_loaded) {
        return;
    }
    // The machine-wide settings of the application, group "dlog".
    QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, globalAppName(), QStringLiteral("dlog"));
    // A missing value reads as 0, and numbers other than 1 also leave the switch off.
    m_on = settings.value(QStringLiteral("debugview"), 0).toInt() == 1;
    m_loaded = true;
}

void DebugViewSwitch::output(const QString &text) const
{
    if (!m_on && !globalDebugFlag()) {
        return;
    }
    // Straight to the descriptor: never through Qt's message handler, which
    // would feed the line back into the log.
    const QByteArray bytes = text.toUtf8();
    const char *data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        // write may take only part of the bytes, hence the loop; a failed or empty write drops the
        // rest instead of spinning.
        if (written <= 0) {
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

LogRecorder::~LogRecorder()
{
    close();
}

void LogRecorder::setSettings(const LogSettings &settings)
{
    QMutexLocker locker(&m_mutex);
    m_settings = settings;
}

void LogRecorder::open(const QString &fileName)
{
    QMutexLocker locker(&m_mutex);
    // A second open is ignored and the first file name stays; changing files needs a close first.
    if (m_opened) {
        return;
    }
    m_fileName = fileName;
    m_fileLog = std::make_unique<FileLogRecorder>(m_settings);
    m_fileLog->open(fileName);
    if (m_settings.debuggerCopy) {
        m_debugView = std::make_unique<DebugViewSwitch>();
        m_debugView->load();
    }
    // Set last: a line logged while the file is being opened re-enters write through the recursive
    // lock, finds this still false and is dropped instead of reaching a half-opened recorder.
    m_opened = true;
}

void LogRecorder::write(const QString &tag, const QString &text)
{
    QMutexLocker locker(&m_mutex);
    if (!m_opened) {
        return;
    }
    m_fileLog->write(tag, text);
    if (copiesToDebugger(tag, text)) {
        // The two-argument arg fills both places in one pass, so a "%1" inside the logged text is
        // left as it is.
        QString copy = QStringLiteral("[OVAPP][%1]%2").arg(tag, FileLogRecorder::stampedText(text));
        if (!copy.endsWith(QLatin1Char('\n'))) {
            copy.append(QLatin1Char('\n'));
        }
        m_debugView->output(copy);
    }
}

bool LogRecorder::copiesToDebugger(const QString &tag, const QString &text)
{
    if (!m_debugView) {
        return false;
    }
    if (m_debugView->isOn()) {
        return true;
    }
    if (!globalDebugFlag()) {
        return false;
    }
    static const QStringList serious{QStringLiteral("WARNING"), QStringLiteral("CRITICAL"), QStringLiteral("FATAL")};
    if (!serious.contains(tag)) {
        return false;
    }
    // A text repeated past the bound is copied again rather than kept forever.
    constexpr int kMaxRemembered = 2048;
    // Only the text is compared, not the tag: the same text as WARNING and later as CRITICAL is
    // copied once.
    if (m_copiedTexts.contains(text)) {
        return false;
    }
    // With 2048 texts held, the next new one empties the set and becomes its only entry.
    if (m_copiedTexts.size() >= kMaxRemembered) {
        m_copiedTexts.clear();
    }
    m_copiedTexts.insert(text);
    return true;
}

void LogRecorder::flush()
{
    QMutexLocker locker(&m_mutex);
    if (m_opened) {
        m_fileLog->flush();
    }
}

// Harmless to repeat, so the destructor can call it after an explicit close. The file name stays
// readable afterwards, while the remembered texts go, so a reopened log copies them again.
void LogRecorder::close()
{
    QMutexLocker locker(&m_mutex);
    if (!m_opened) {
        return;
    }
    m_fileLog.reset();
    m_debugView.reset();
    m_copiedTexts.clear();
    m_opened = false;
}

bool LogRecorder::isOpen() const
{
    QMutexLocker locker(&m_mutex);
    return m_opened;
}

QString LogRecorder::fileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileName;
}

QString logLevelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtInfoMsg:
        return QStringLiteral("INFO");
    case QtWarningMsg:
        return QStringLiteral("WARNING");
    case QtCriticalMsg:
        return QStringLiteral("CRITICAL");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    }
    return QString();
}

LogRecorder &processLog()
{
    static LogRecorder log;
    return log;
}
