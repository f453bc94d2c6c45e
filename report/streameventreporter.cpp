/*
 * Turns a stream SDK's events into reports, each passing its key through the shared loop filter
 * first and ending there when refused. Disconnects and reconnects have one fixed key each.
 */
#include "report/streameventreporter.h"

#include "report/reportcatalogue.h"
#include "report/reportvocabulary.h"

bool StreamEventReporter::passes(const QString &key)
{
    return m_loopFilter.check(key, 30000, 3, 60000);
}

void StreamEventReporter::onDisconnect()
{
    if (!passes(QStringLiteral("onDisconnect"))) {
        return;
    }
    reportAVEvent(ReportOpt::AvDisconnect, QStringLiteral("1000"), QString(), m_service, QString());
}

void StreamEventReporter::onReconnect()
{
    if (!passes(QStringLiteral("onReconnect"))) {
        return;
    }
    reportAVEventRet(ReportOpt::AvJoinRet, QStringLiteral("1000"), ReportOpt::AvJoinRet, 0, QStringLiteral("rejoin"),
                     m_service);
}

void StreamEventReporter::onDeviceError(const QString &code, const QString &description)
{
    // Code and description are part of the key, so a device error that keeps repeating does not
    // hold back a different one.
    if (!passes(QStringLiteral("onDeviceError-%1-%2").arg(code, description))) {
        return;
    }
    reportMediaError(code, description, m_service, code);
}
