#include "foundation/filelogrecorder.h"

#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "foundation/filewriter.h"
#include "foundation/logflusher.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

// "online" in the program's own app.ini selects encrypted records; anything
// else, a missing file or a text that is not a JSON object gives plain text.
bool appIniAsksForEncryption()
{
    QFile file(utility::applicationDirPath() + QStringLiteral("/app.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonValue environment = document.object().value(QStringLiteral("evniornment"));
    return environment.isString() && environment.toString() == QLatin1String("online");
}

} // namespace

FileLogRecorder::FileLogRecorder(const LogSettings &settings)
    : m_settings(settings)
    , m_writer(QSharedPointer<FileWriter>::create())
{
}

FileLogRecorder::~FileLogRecorder()
{
    close();
}

QString FileLogRecorder::logFolder(const LogSettings &)
{
    QString base;
    ensureAppDataDir(base);
    const QString folder = base + QStringLiteral("/logs/");
    return utility::makeDir(folder) ? folder : QString();
}

QString FileLogRecorder::stampedText(const QString &text)
{
    const QString now = Clock::current().currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    return QStringLiteral("[%1][%2]%3").arg(now, QString::number(static_cast<qlonglong>(gettid())), text);
}

bool FileLogRecorder::open(const QString &fileName)
{
    if (m_opened) {
        return true;
    }
    if (!m_writer) {
        return false;
    }
    const QString folder = logFolder(m_settings);
    if (folder.isEmpty()) {
        if (m_settings.reportMissingFolder) {
            qCritical() << "log dir create failed";
        }
        return false;
    }
    utility::makeDir(folder + QStringLiteral("zip"));
    const bool encrypted = m_settings.modeFromAppIni && appIniAsksForEncryption();
    if (!m_writer->open(folder + fileName, encrypted)) {
        return false;
    }
    m_opened = true;
    m_flusher = std::make_unique<LogFlusher>([this] { flush(); });
    return true;
}

void FileLogRecorder::write(const QString &tag, const QString &text)
{
    QMutexLocker locker(&m_mutex);
    if (!m_opened) {
        return;
    }
    m_writer->write(QStringLiteral("[%1]%2").arg(tag, stampedText(text)));
    if (m_flusher) {
        m_flusher->markWritten();
    }
}

void FileLogRecorder::flush()
{
    // Taken here too: a flush racing a close from another thread would touch a
    // released writer.
    QMutexLocker locker(&m_mutex);
    if (m_writer) {
        m_writer->flush();
    }
}

void FileLogRecorder::close()
{
    // The flusher's thread may be waiting for the mutex inside flush(): it
    // ends before the mutex is held here.
    std::unique_ptr<LogFlusher> flusher;
    {
        QMutexLocker locker(&m_mutex);
        flusher = std::move(m_flusher);
    }
    flusher.reset();
    QMutexLocker locker(&m_mutex);
    if (!m_opened) {
        return;
    }
    m_writer->close();
    m_writer.reset();
    m_opened = false;
}
