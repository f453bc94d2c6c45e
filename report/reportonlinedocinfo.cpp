/*
 * Reports the opening of documents and the result of opening or uploading them. startOpenDoc sends
 * the start event, remembers the document and arms a timer; then either onOpenFinished or the
 * timer sends the result with the time elapsed since the start. One document is tracked at a time,
 * since a new start overwrites the remembered id, URL and time. Offline opens and upload results
 * are sent directly and leave this state alone.
 */
#include "report/reportonlinedocinfo.h"

#include "foundation/clock.h"
#include "foundation/timeutils.h"
#include "report/reportfill.h"
#include "report/reportmsg.h"
#include "report/reportvocabulary.h"

#include <QDebug>
#include <QTextCodec>
#include <QTimerEvent>

#include <memory>

namespace {

// One document event of the OnlineDocMsg form; false while there is no report queue.
bool sendDocEvent(const QString &opt, const QString &id, const QString &url, int type)
{
    auto record = newKeyEventRecord<OnlineDocMsg>(opt);
    if (!record) {
        return false;
    }
    record->setDocId(id);
    record->setDocUrl(url);
    record->setDocType(type);
    sendReport(std::move(record));
    return true;
}

} // namespace

ReportOnlineDocInfo::ReportOnlineDocInfo(QObject *parent)
    : QObject(parent)
{}

ReportOnlineDocInfo::~ReportOnlineDocInfo() = default;

// Encodes the GB2312 bytes of the text, or its UTF-8 bytes if Qt has no such codec. Letters,
// digits and "-._~" stay; everything else is escaped, separators too, so "a:b/c" becomes
// "a%3Ab%2Fc".
QString ReportOnlineDocInfo::gb2312PercentEncode(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("GB2312");
    const QByteArray bytes = codec ? codec->fromUnicode(text) : text.toUtf8();
    return QString::fromLatin1(bytes.toPercentEncoding());
}

// The start event gets the raw URL, which the record encodes itself, while m_docUrl keeps the
// GB2312 form for the result. The timeout is armed only if the event was handed over.
void ReportOnlineDocInfo::startOpenDoc(const QString &id, const QString &url, int type)
{
    m_docId = id;
    m_docUrl = gb2312PercentEncode(url);
    m_docType = type;
    m_openTime = Clock::current().currentDateTime();
    if (!sendDocEvent(ReportOpt::OpenDoc, id, url, type)) {
        return;
    }
    m_finished = false;
    startTimeoutTimer();
}

void ReportOnlineDocInfo::onOpenFinished(const QString &id, int status, const QString &extra, int type)
{
    stopTimeoutTimer();
    if (id != m_docId) {
        qCritical() << "opendoc-finished:docid not match";
        return;
    }
    sendOpenResult(id, status, extra, type);
    m_finished = true;
}

// Reports status 2 with the extra "timeout" for the remembered document. As m_finished stays
// false, one open can produce both a timeout record and a later real result.
void ReportOnlineDocInfo::checkTimeOut()
{
    qDebug() << "ReportOnlineDocInfo::checkTimeOut()";
    if (m_finished) {
        return;
    }
    // Not marked finished: a late result still reports itself.
    sendOpenResult(m_docId, 2, QStringLiteral("timeout"), 0);
}

void ReportOnlineDocInfo::reportOpenOfflineDoc(const QString &id, const QString &url, int type)
{
    sendDocEvent(ReportOpt::OpenOfflineDoc, id, url, type);
}

void ReportOnlineDocInfo::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        return;
    }
    checkTimeOut();
    // Qt timers repeat until killed, so this makes the timeout fire once per open.
    stopTimeoutTimer();
}

void ReportOnlineDocInfo::startTimeoutTimer()
{
    // Stopping first keeps at most one timer running; otherwise the old id would be overwritten
    // and its timer could no longer be killed.
    stopTimeoutTimer();
    m_timerId = startTimer(m_timeoutMs, Qt::CoarseTimer);
}

void ReportOnlineDocInfo::stopTimeoutTimer()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        // Zero means no timer, which makes a second stop harmless.
        m_timerId = 0;
    }
}

void ReportOnlineDocInfo::sendOpenResult(const QString &id, int status, const QString &extra, int type)
{
    auto record = newKeyEventRecord<OnlineDocOpenRetMsg>(ReportOpt::OpenDocRet);
    if (!record) {
        return;
    }
    if (type != 0) {
        m_docType = type;
    }
    record->setDocId(id);
    // m_docUrl was encoded in startOpenDoc, so it must not go through setDocUrl, which would have
    // it encoded twice.
    record->setEncodedDocUrl(m_docUrl);
    record->setDocType(type);
    record->setStatus(status);
    // An empty extra makes the record report its document id and type instead.
    record->setExtra(extra);
    record->setDuration(utility::msecsBetween(m_openTime, Clock::current().currentDateTime()));
    sendReport(std::move(record));
}

// Needs no earlier start call: the URL is encoded here, and no duration is reported. Without a
// record nothing is sent.
void reportUploadDocRet(const QString &id, const QString &url, const QString &name, int type, int status,
                        const QString &extra)
{
    auto record = newKeyEventRecord<OnlineDocUploadRetMsg>(ReportOpt::UploadDocRet);
    if (!record) {
        return;
    }
    record->setDocId(id);
    record->setEncodedDocUrl(ReportOnlineDocInfo::gb2312PercentEncode(url));
    record->setDocName(name);
    record->setDocType(type);
    record->setStatus(status);
    record->setExtra(extra);
    sendReport(std::move(record));
}
