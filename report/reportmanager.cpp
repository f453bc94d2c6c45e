/*
 * Turns report records into GET URLs and follows each one until it succeeds, is kept for a later
 * resend or is dropped. A record is stamped, rendered and sent under m_nextId, and m_pending holds
 * its URL under that index until onReportResult settles it. URLs that failed twice wait in
 * m_failedUrls, from where resendFailedMessages puts them through sendUrl again. A null m_excutor
 * marks the queue as shut down.
 */
#include "report/reportmanager.h"

#include "model/hosturlcenter.h"
#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "foundation/globals.h"
#include "foundation/reporturl.h"
#include "foundation/textutils.h"
#include "report/frequencyfilter.h"
#include "report/reportexcutor.h"
#include "report/reportfill.h"
#include "report/reportmsg.h"

#include <QDebug>

namespace {

const QString ReportServerKey = QStringLiteral("reportServerUrl");

} // namespace

// The queued connection delivers results from the event loop, after sendUrl has entered the URL in
// m_pending. A result handled inside the send call would find no entry and be lost.
ReportManager::ReportManager()
    : m_excutor(new ReportExcutor(), &QObject::deleteLater)
{
    connect(m_excutor.data(), &ReportExcutor::signal_reportResult, this, &ReportManager::onReportResult,
            Qt::QueuedConnection);
}

ReportManager::~ReportManager() = default;

void ReportManager::reportMessage(std::unique_ptr<ReportMsgBase> record, bool keepOnFailure)
{
    if (!record) {
        return;
    }
    // The same number becomes the index in sendUrl. If no URL can be built, m_nextId stays and the
    // next record takes this id.
    record->setId(m_nextId);
    record->setTime(Clock::current().currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")));
    if (!m_excutor) {
        qDebug() << "ReportManager::reportMessage: reporter is null";
        return;
    }
    QString url;
    if (!generateReqUrl(*record, url)) {
        qDebug() << "ReportManager::generateReqUrl failed";
        return;
    }
    sendUrl(url, keepOnFailure);
}

bool ReportManager::generateReqUrl(const ReportMsgBase &record, QString &url)
{
    // Read anew for each record, so a line switch applies from the next record on.
    m_serverUrl = utility::withTrailingSlash(HostUrlCenter::instance()->url(ReportServerKey));
    const QString query = record.toQuery();
    if (!composeReportUrl(m_serverUrl, record.channel(), query, url)) {
        return false;
    }
    if (globalDebugFlag()) {
        utility::hasRepeatedUrlParam(query);
    }
    return true;
}

void ReportManager::sendUrl(const QString &url, bool keepOnFailure)
{
    if (!m_excutor) {
        return;
    }
    m_excutor->asyncReportMsg(m_nextId, url);
    m_pending.insert(m_nextId, PendingEntry{1, url, keepOnFailure});
    ++m_nextId;
}

void ReportManager::setTransferTimeout(int msecs)
{
    if (m_excutor) {
        m_excutor->setTransferTimeout(msecs);
    }
}

void ReportManager::onReportResult(int index, bool success)
{
    auto it = m_pending.find(index);
    if (it == m_pending.end()) {
        return;
    }
    if (success) {
        m_pending.erase(it);
        return;
    }
    // Index 7 is sent again as 7 after its first failure, with 0 retries left; its second failure
    // goes on to the line handling below.
    if (it->retriesLeft >= 1) {
        if (m_excutor) {
            m_excutor->asyncReportMsg(index, it->url);
        }
        --it->retriesLeft;
        return;
    }
    qDebug() << "ReportManager:report failed";
    HostUrlCenter *hosts = HostUrlCenter::instance();
    const QString current = hosts->url(ReportServerKey);
    // If two URLs sent to line A fail, the first switches to B; the second no longer matches the
    // line in use, so it does not switch back. An empty address would match every URL.
    if (!current.isEmpty() && it->url.contains(current)) {
        hosts->changeLine(ReportServerKey);
        const QString next = hosts->url(ReportServerKey);
        replaceInFailedUrls(current, next);
        it->url.replace(current, next);
        qDebug().noquote().nospace() << "reportServerUrl-ChangeLine:" << current << " to " << next;
    } else {
        // The line was switched meanwhile: move this URL onto the line in use.
        qDebug().noquote().nospace() << "reportServerUrl-Change failed url:" << it->url;
        const QString other = hosts->otherLineUrl(ReportServerKey);
        if (!other.isEmpty() && !current.isEmpty()) {
            it->url.replace(other, current);
        }
    }
    if (it->keepOnFailure) {
        keepFailedUrl(it->url);
    }
    m_pending.erase(it);
}

void ReportManager::resendFailedMessages()
{
    if (!m_failedUrls.isEmpty()) {
        reportInfo(QStringLiteral("ReportManager-ResentFailedMsg:%1").arg(m_failedUrls.size()));
    }
    // Emptied before sending, so a URL that fails again joins a new list for the next tick. Of 130
    // kept URLs, the first 100 are sent and 30 dropped.
    QStringList urls = std::exchange(m_failedUrls, {});
    if (urls.size() > MaxResend) {
        qDebug() << "ReportManager:resentFailedMsg drop exception";
        urls = urls.mid(0, MaxResend);
    }
    for (const QString &url : qAsConst(urls)) {
        sendUrl(url, true);
    }
}

void ReportManager::shutdown()
{
    if (m_excutor) {
        disconnect(m_excutor.data(), nullptr, this, nullptr);
    }
    m_excutor.reset();
    // A result still queued after this finds no entry and is ignored.
    m_pending.clear();
    m_failedUrls.clear();
    m_nextId = 0;
    m_serverUrl.clear();
}

void ReportManager::keepFailedUrl(const QString &url)
{
    m_failedUrls.append(url);
}

void ReportManager::replaceInFailedUrls(const QString &from, const QString &to)
{
    for (QString &url : m_failedUrls) {
        url.replace(from, to);
    }
}

void reportInfo(const QString &text)
{
    if (!FrequencyFilter::instance()->filter(text)) {
        return;
    }
    sendReport(newCommonTextRecord(QStringLiteral("info"), text));
}
