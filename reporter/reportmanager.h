#pragma once

#include "foundation/safesingleton.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace ripcord {

class ReportMsgBase;

// Sends report URLs as HTTP GETs without waiting; the outcome only reaches the
// log and signal_reportResult.
class ReportExcutor : public QObject
{
    Q_OBJECT

public:
    explicit ReportExcutor(QObject *parent = nullptr);
    ~ReportExcutor() override;

    void asyncReportMsg(int index, const QString &url);

signals:
    void signal_reportResult(int index, bool success);

private slots:
    void onReportFinished();

private:
    QNetworkAccessManager *m_manager = nullptr; // child
    QHash<QNetworkReply *, int> m_replies;
};

// The reporter's report queue: stamps each record, builds its URL from the
// report server address, the record's channel and its query, and hands it to
// the excutor. Main thread only.
class ReportManager : public QObject, public ns_utils::SafeSingleton<ReportManager>
{
    Q_OBJECT

public:
    // Empty values are ignored; a "/" is added when the address ends in
    // neither "/" nor "\".
    void setServerUrl(const QString &url);
    QString serverUrl() const;

    // Takes the record and releases it before returning, sent or not.
    void reportMessage(std::unique_ptr<ReportMsgBase> record, bool sendWithoutWaiting = true);

    // Sends handed over and not yet answered.
    int pendingCount() const { return m_pending.size(); }

    // Lets the sends in flight finish, for at most timeoutMs, so that the
    // last events of a run are not cut off by the process's end.
    void waitForPendingReports(int timeoutMs);

    // The product's report server; deployments pass their own with --reporturl.
    static const char DefaultServerUrl[];

private slots:
    void onReportResult(int index, bool success);

private:
    friend class ns_utils::SafeSingleton<ReportManager>;
    ReportManager();

    bool generateReqUrl(const ReportMsgBase &record, QString &url) const;

    int m_nextId = 0;
    QString m_serverUrl;
    ReportExcutor *m_excutor = nullptr; // child
    QHash<int, QString> m_pending;
};

} // namespace ripcord
