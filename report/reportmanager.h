#pragma once

#include "foundation/safesingleton.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ReportExcutor;
class ReportMsgBase;

// The report queue: every report operation hands its record here. The queue
// stamps the record's id and time, sends "<report server>/<channel>?<query>"
// as a GET request, retries a failed URL once, then switches the report
// server ("reportServerUrl" of HostUrlCenter) to its other line and keeps the
// URL for the next resend tick of the main window. GUI thread only.
class ReportManager : public QObject, public ns_utils::SafeSingleton<ReportManager>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<ReportManager>;

public:
    using ns_utils::SafeSingleton<ReportManager>::instance;

    // Takes the record and releases it before returning, sent or not.
    // keepOnFailure keeps a URL that failed twice for the next resend.
    void reportMessage(std::unique_ptr<ReportMsgBase> record, bool keepOnFailure = true);

    // The main window's 30000 ms tick: resends the kept URLs, at most the
    // oldest 100, each under a new index.
    void resendFailedMessages();

    // At application exit: stops sending for good; later records are dropped.
    void shutdown();

    // How long one report request may go without progress before it fails
    // (see ReportExcutor::setTransferTimeout).
    void setTransferTimeout(int msecs);

    // URLs sent whose outcome is not known yet.
    int pendingCount() const { return m_pending.size(); }

    static constexpr int MaxResend = 100;

private slots:
    void onReportResult(int index, bool success);

private:
    ReportManager();
    ~ReportManager() override;

    struct PendingEntry
    {
        int retriesLeft = 1;
        QString url;
        bool keepOnFailure = true;
    };

    bool generateReqUrl(const ReportMsgBase &record, QString &url);
    void sendUrl(const QString &url, bool keepOnFailure);
    void keepFailedUrl(const QString &url);
    void replaceInFailedUrls(const QString &from, const QString &to);

    int m_nextId = 0;
    QString m_serverUrl;
    QSharedPointer<ReportExcutor> m_excutor;
    QMap<int, PendingEntry> m_pending;
    QStringList m_failedUrls;
};

// The info report: a "common.gif" record with itype "info" and the text as its
// extra, behind the report rate filter keyed by the text. Any part of the
// client may call it.
void reportInfo(const QString &text);
