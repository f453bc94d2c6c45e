/*
 * Turns report URLs into GET requests in two ways. The asynchronous path goes through a signal to
 * a slot, which starts the request and stores the reply with its index; the finished or error
 * handler then removes that entry and emits the result. The synchronous path holds its caller in a
 * nested event loop and emits no result. Both share one network manager, which is set back to
 * accessible after a failure.
 */
#include "report/reportexcutor.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

ReportExcutor::ReportExcutor(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager())
{
    // An automatic connection: emitted on this object's own thread, the slot runs at once and the
    // request has started before asyncReportMsg returns.
    connect(this, &ReportExcutor::signal_asyncSend, this, &ReportExcutor::slot_onAsyncSend);
    connect(this, &ReportExcutor::signal_syncSend, this, &ReportExcutor::slot_onSyncSend);
}

ReportExcutor::~ReportExcutor()
{
    // The replies are the manager's children and go with it; their signals no
    // longer reach this object.
    if (m_manager && m_manager->parent() != this) {
        // The constructor's manager has no parent, so it must be released here. One made by
        // ensureNetworkAccessible is a child of this object and is deleted with it.
        m_manager->deleteLater();
    }
    m_manager = nullptr;
    m_replies.clear();
}

void ReportExcutor::asyncReportMsg(int index, const QString &url)
{
    // Counted in QString characters before QUrl encodes anything: 1999 passes silently, 2000 is
    // logged.
    if (url.size() > MaxUrlLength) {
        qDebug().noquote() << "ReportExcutor:url length exceed:" << url;
    }
    emit signal_asyncSend(index, url);
}

void ReportExcutor::syncReportMsg(const QString &url)
{
    slot_onSyncSend(url);
}

void ReportExcutor::slot_onAsyncSend(int index, const QString &requrl)
{
    if (!m_manager) {
        ensureNetworkAccessible();
    }
    QNetworkRequest request(QUrl(requrl, QUrl::TolerantMode));
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    // The entry marks the report as unsettled. With index 7, a reply that finishes without error
    // leads to signal_reportResult(7, true).
    m_replies.insert(reply, index);
    connect(reply, &QNetworkReply::finished, this, &ReportExcutor::onReportFinished);
    // Queued so that a failing reply reaches onReportFinished first, which settles it; this
    // handler then finds no entry and the index is not reported twice.
    connect(reply, &QNetworkReply::errorOccurred, this, &ReportExcutor::onReportError, Qt::QueuedConnection);
}

void ReportExcutor::onReportFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qDebug() << "ReportExcutor:onReportFinished reply is NULL";
        return;
    }
    auto it = m_replies.find(reply);
    if (it == m_replies.end()) {
        return;
    }
    const int index = it.value();
    // Removed before the result is emitted, because a directly connected receiver may start the
    // next send and change the map.
    m_replies.erase(it);
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "ReportExcutor:onReportFinished error:reply Failed";
        // Done before the emit, so that a retry started from the result signal already finds the
        // manager accessible.
        ensureNetworkAccessible();
        emit signal_reportResult(index, false);
    } else {
        emit signal_reportResult(index, true);
    }
    reply->deleteLater();
}

void ReportExcutor::onReportError(QNetworkReply::NetworkError err)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qDebug() << "ReportExcutor:onReportError reply is NULL";
        return;
    }
    qDebug().nospace() << "ReportExcutor:onReportError reply Failed:" << static_cast<int>(err);
    auto it = m_replies.find(reply);
    if (it == m_replies.end()) {
        // The finished handler came first and settled it.
        return;
    }
    const int index = it.value();
    m_replies.erase(it);
    if (err != QNetworkReply::NoError) {
        ensureNetworkAccessible();
        emit signal_reportResult(index, false);
    } else {
        emit signal_reportResult(index, true);
    }
}

void ReportExcutor::slot_onSyncSend(const QString &requrl)
{
    if (requrl.isEmpty()) {
        return;
    }
    if (!m_manager) {
        ensureNetworkAccessible();
    }
    // This reply is never put in m_replies, so its outcome is only logged. No transfer timeout is
    // set either; the timer below bounds the wait.
    QNetworkReply *reply = m_manager->get(QNetworkRequest(QUrl(requrl, QUrl::TolerantMode)));
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(200000);
    // A reply that is already finished will not emit finished again, and the loop would then run
    // until the timer fires.
    if (!reply->isFinished()) {
        loop.exec();
    }
    if (!reply->isFinished()) {
        ensureNetworkAccessible();
        qDebug() << "ReportExcutor:syncReportMsg time out";
        // Still unfinished here means the timer ended the loop, so the request is cancelled before
        // the reply is released.
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        ensureNetworkAccessible();
        qDebug() << "ReportExcutor:syncReportMsg net error";
    }
    reply->deleteLater();
}

void ReportExcutor::slot_OnnetworkAccessibleChanged(int accessible)
{
    qDebug() << "ReportExcutor::slot_OnnetworkAccessibleChanged:" << accessible;
}

void ReportExcutor::ensureNetworkAccessible()
{
    // A manager that once judged the network inaccessible refuses every later
    // request; a failed report sets it back so that the next one is tried.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::networkAccessibleChanged, this,
                [this](QNetworkAccessManager::NetworkAccessibility accessible) {
                    slot_OnnetworkAccessibleChanged(static_cast<int>(accessible));
                });
    }
    // Any other state, the unknown one included, is set back to Accessible.
    if (m_manager->networkAccessible() != QNetworkAccessManager::Accessible) {
        m_manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    }
    QT_WARNING_POP
}
