#pragma once

#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

// Sends report URLs as HTTP GET requests and tells the queue the outcome of
// each by its index. Lives on the GUI thread with the report queue.
class ReportExcutor : public QObject
{
    Q_OBJECT

public:
    explicit ReportExcutor(QObject *parent = nullptr);
    // Requests still in flight are abandoned without a result.
    ~ReportExcutor() override;

    // Sends one URL; the outcome comes back as signal_reportResult(index, success).
    void asyncReportMsg(int index, const QString &url);
    // Sends one URL and waits, with the event loop running, for its reply or
    // at most 200000 ms.
    void syncReportMsg(const QString &url);

    // How long a request may go without any progress before it counts as
    // failed, so that a server that accepts and never answers cannot hold the
    // queue: the retry and the line switch run on the time-out as on any error.
    void setTransferTimeout(int msecs) { m_transferTimeoutMs = msecs; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    // URLs longer than this are logged (and sent all the same).
    static constexpr int MaxUrlLength = 1999;
    static constexpr int DefaultTransferTimeoutMs = 30000;

signals:
    void signal_reportResult(int index, bool success);
    void signal_asyncSend(int index, const QString &requrl);
    void signal_syncSend(const QString &requrl);

private slots:
    void onReportFinished();
    void onReportError(QNetworkReply::NetworkError err);
    void slot_onAsyncSend(int index, const QString &requrl);
    void slot_onSyncSend(const QString &requrl);
    // The manager's accessibility as its (deprecated) enumeration value.
    void slot_OnnetworkAccessibleChanged(int accessible);

private:
    void ensureNetworkAccessible();

    QNetworkAccessManager *m_manager = nullptr;
    QMap<QNetworkReply *, int> m_replies;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
};
