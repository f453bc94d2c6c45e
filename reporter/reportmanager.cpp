/*
 * Sends report records as HTTP GETs and keeps track of those not yet answered. The manager stamps
 * a record, composes its URL and enters it in the pending table; the excutor maps the finished
 * reply back to the record's index and signals the outcome. That signal clears the entry, whether
 * the send succeeded or not, and wakes the wait for pending reports.
 */
#include "reporter/reportmanager.h"

#include "foundation/clock.h"
#include "foundation/reporturl.h"
#include "foundation/fileutils.h"
#include "reporter/reporterfiles.h"
#include "reporter/reportmsg.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace ripcord {

namespace {
constexpr int ReportTimeoutMs = 30000;
}

ReportExcutor::ReportExcutor(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{}

ReportExcutor::~ReportExcutor() = default;

void ReportExcutor::asyncReportMsg(int index, const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    // A report server that accepts and never answers must not hold the reporter's last events.
    request.setTransferTimeout(ReportTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    m_replies.insert(reply, index);
    connect(reply, &QNetworkReply::finished, this, &ReportExcutor::onReportFinished);
}

void ReportExcutor::onReportFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        return;
    }
    const int index = m_replies.take(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without an HTTP status yields 0 and so counts as failed. A reply without a network
    // error can fail too, for instance with status 304, hence the two log lines below.
    const bool success = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (!success) {
        if (reply->error() == QNetworkReply::NoError) {
            qDebug().noquote() << "ReportExcutor:onReportFinished reply Failed" << status;
        } else {
            qDebug().noquote() << "ReportExcutor:onReportError reply Failed" << reply->errorString();
        }
    }
    // This slot runs inside the reply's own signal, so the reply must not be deleted on the spot.
    reply->deleteLater();
    emit signal_reportResult(index, success);
}

const char ReportManager::DefaultServerUrl[] = "https://report.lumora.invalid/";

ReportManager::ReportManager()
    : m_excutor(new ReportExcutor(this))
{
    // Connected at construction, ahead of any wait, so that an entry is already removed when the
    // same signal wakes waitForPendingReports.
    connect(m_excutor, &ReportExcutor::signal_reportResult, this, &ReportManager::onReportResult);
}

void ReportManager::setServerUrl(const QString &url)
{
    if (url.isEmpty()) {
        return;
    }
    m_serverUrl = utility::withTrailingSlash(url);
}

QString ReportManager::serverUrl() const
{
    return m_serverUrl.isEmpty() ? QString::fromLatin1(DefaultServerUrl) : m_serverUrl;
}

void ReportManager::reportMessage(std::unique_ptr<ReportMsgBase> record, bool /*sendWithoutWaiting*/)
{
    if (!record) {
        return;
    }
    // The id is used up further down, once the URL is composed. If record 4 gets no URL, the next
    // record is stamped 4 again.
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
    const int index = m_nextId++;
    // Entered before the send, so that the result finds its entry.
    m_pending.insert(index, url);
    m_excutor->asyncReportMsg(index, url);
}

bool ReportManager::generateReqUrl(const ReportMsgBase &record, QString &url) const
{
    return composeReportUrl(serverUrl(), record.channel(), record.toQuery(), url);
}

void ReportManager::onReportResult(int index, bool /*success*/)
{
    m_pending.remove(index);
}

void ReportManager::waitForPendingReports(int timeoutMs)
{
    // Entries still unanswered at the timeout stay in the table; their requests are not aborted
    // here.
    waitUntil([this] { return m_pending.isEmpty(); }, timeoutMs, m_excutor, SIGNAL(signal_reportResult(int, bool)));
}

} // namespace ripcord
