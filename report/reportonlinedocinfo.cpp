#include "report/reportonlinedocinfo.h"

#include "foundation/clock.h"
#include "foundation/timeutils.h"
#include "report/reportfill.h"
#include "report/reportmanager.h"
#include "report/reportmsg.h"

#include <QDebug>
#include <QTextCodec>
#include <QTimerEvent>

#include <memory>

ReportOnlineDocInfo::ReportOnlineDocInfo(QObject *parent)
    : QObject(parent)
{}

ReportOnlineDocInfo::~ReportOnlineDocInfo() = default;

QString ReportOnlineDocInfo::gb2312PercentEncode(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("GB2312");
    const QByteArray bytes = codec ? codec->fromUnicode(text) : text.toUtf8();
    return QString::fromLatin1(bytes.toPercentEncoding());
}

void ReportOnlineDocInfo::startOpenDoc(const QString &id, const QString &url, int type)
{
    m_docId = id;
    m_docUrl = gb2312PercentEncode(url);
    m_docType = type;
    m_openTime = Clock::current().currentDateTime();
    auto record = newKeyEventRecord<OnlineDocMsg>(QStringLiteral("open_doc"));
    if (!record) {
        return;
    }
    record->setDocId(id);
    record->setDocUrl(url);
    record->setDocType(type);
    ReportManager::instance()->reportMessage(std::move(record), true);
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
    auto record = newKeyEventRecord<OnlineDocMsg>(QStringLiteral("open_offline_doc"));
    if (!record) {
        return;
    }
    record->setDocId(id);
    record->setDocUrl(url);
    record->setDocType(type);
    ReportManager::instance()->reportMessage(std::move(record), true);
}

void ReportOnlineDocInfo::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        return;
    }
    checkTimeOut();
    stopTimeoutTimer();
}

void ReportOnlineDocInfo::startTimeoutTimer()
{
    stopTimeoutTimer();
    m_timerId = startTimer(m_timeoutMs, Qt::CoarseTimer);
}

void ReportOnlineDocInfo::stopTimeoutTimer()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void ReportOnlineDocInfo::sendOpenResult(const QString &id, int status, const QString &extra, int type)
{
    auto record = newKeyEventRecord<OnlineDocOpenRetMsg>(QStringLiteral("open_doc_ret"));
    if (!record) {
        return;
    }
    if (type != 0) {
        m_docType = type;
    }
    record->setDocId(id);
    record->setEncodedDocUrl(m_docUrl);
    record->setDocType(type);
    record->setStatus(status);
    record->setExtra(extra);
    record->setDuration(utility::msecsBetween(m_openTime, Clock::current().currentDateTime()));
    ReportManager::instance()->reportMessage(std::move(record), true);
}

void reportUploadDocRet(const QString &id, const QString &url, const QString &name, int type, int status,
                        const QString &extra)
{
    auto record = newKeyEventRecord<OnlineDocUploadRetMsg>(QStringLiteral("upload_doc_ret"));
    if (!record) {
        return;
    }
    record->setDocId(id);
    record->setEncodedDocUrl(ReportOnlineDocInfo::gb2312PercentEncode(url));
    record->setDocName(name);
    record->setDocType(type);
    record->setStatus(status);
    record->setExtra(extra);
    ReportManager::instance()->reportMessage(std::move(record), true);
}
