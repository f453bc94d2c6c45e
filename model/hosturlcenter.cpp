/*
 * Chooses between the main and backup URL of a server key. A flag per key holds the wanted line,
 * and lineUrl() turns it into a URL read from the configuration at the time of the call. The flag
 * may ask for a backup that is not configured, so isUsingBackup() checks the configuration as
 * well. The two change methods store the flag first and then report through the context's host,
 * and followBusinessLine() carries the business server's line over to other keys.
 */
#include "model/hosturlcenter.h"

#include "model/clientcontext.h"
#include "model/clientcontexthost.h"
#include "model/currentcontext.h"

#include <QDebug>

namespace {

// The report is made above the class model, by the context's host.
void reportLineChange(const QString &text)
{
    // Without a context the report is dropped, but the line change itself stands.
    if (ClientContext *context = ClientContext::instance()) {
        context->host()->reportServerLineChange(text);
    }
}

} // namespace

HostUrlCenter::HostUrlCenter() = default;

HostUrlCenter::~HostUrlCenter() = default;

QString HostUrlCenter::url(const QString &key) const
{
    if (key.isEmpty()) {
        return QString();
    }
    return lineUrl(key, m_useBackup.value(key, false));
}

QString HostUrlCenter::otherLineUrl(const QString &key) const
{
    if (key.isEmpty()) {
        return QString();
    }
    // Starts from the line really in use, not from the bare flag. Without a configured backup this
    // asks for the backup line, which falls back to the main URL, so url() and otherLineUrl() then
    // give the same text.
    return lineUrl(key, !isUsingBackup(key));
}

QString HostUrlCenter::mainLineUrl(const QString &key) const
{
    return lineUrl(key, false);
}

QString HostUrlCenter::lineUrl(const QString &key, bool backup) const
{
    if (key.isEmpty()) {
        return QString();
    }
    if (backup) {
        const QString backupUrl = currentContextConfig(backupKey(key));
        if (!backupUrl.isEmpty()) {
            return backupUrl;
        }
    }
    return currentContextConfig(key);
}

QString HostUrlCenter::backupKey(const QString &key) const
{
    if (key.isEmpty()) {
        return QString();
    }
    return key + QStringLiteral("backup");
}

bool HostUrlCenter::hasBackupLine(const QString &key) const
{
    if (key.isEmpty()) {
        return false;
    }
    return !currentContextConfig(backupKey(key)).isEmpty();
}

bool HostUrlCenter::isUsingBackup(const QString &key) const
{
    if (key.isEmpty()) {
        return false;
    }
    return m_useBackup.value(key, false) && hasBackupLine(key);
}

void HostUrlCenter::changeLine(const QString &key)
{
    if (key.isEmpty()) {
        return;
    }
    // The flag is flipped before url() is called, so the log and the report carry the new line's
    // URL.
    m_useBackup.insert(key, !m_useBackup.value(key, false));
    const QString newUrl = url(key);
    qDebug().noquote().nospace() << "HostUrlCenter::changeLine:" << key << ":change to:" << newUrl;
    if (key != QLatin1String("reportServerUrl")) {
        reportLineChange(QStringLiteral("%1-is-change-to:%2").arg(key, newUrl));
    }
}

void HostUrlCenter::changeLineManually(const QString &key, bool backup)
{
    if (key.isEmpty()) {
        return;
    }
    // A key without an entry counts as main: choosing main for it stores false and reports
    // nothing.
    const bool previous = m_useBackup.value(key, false);
    m_useBackup.insert(key, backup);
    if (previous == backup) {
        return;
    }
    const QString flag = backup ? QStringLiteral("1") : QStringLiteral("0");
    qDebug().noquote().nospace() << "HostUrlCenter::changeLineManually:" << key << ":change to backup:" << flag;
    reportLineChange(QStringLiteral("%1-is-manual-change-to:%2").arg(key, flag));
}

void HostUrlCenter::setPreferredLine(const QString &key, bool preferred)
{
    if (key.isEmpty()) {
        return;
    }
    m_preferredLine.insert(key, preferred);
}

bool HostUrlCenter::isPreferredLine(const QString &key) const
{
    if (key.isEmpty()) {
        return false;
    }
    return m_preferredLine.value(key, false);
}

void HostUrlCenter::followBusinessLine()
{
    // A business flag set without a configured backup counts as main here, so the other keys go to
    // main too.
    const bool backup = isUsingBackup(QStringLiteral("businessServerUrl"));
    static const char *const secondaryKeys[] = {"imserverUrl", "scribbleServerUrl", "imPageUrl", "cloudboxUrl",
                                                "helpPageUrl"};
    for (const char *key : secondaryKeys) {
        const QString name = QLatin1String(key);
        if (!isPreferredLine(name)) {
            changeLineManually(name, backup);
        }
    }
    // Moved outside the loop, so a preferred mark on this key does not hold it back.
    changeLineManually(QStringLiteral("rtcReportServerUrl"), backup);
}
