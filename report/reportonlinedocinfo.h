#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// Reports how long one courseware document takes to open and whether it
// opened: "open_doc" at the start, then one "open_doc_ret" with the result,
// or with status 2 and "timeout" when no result came within 20 s. One object
// per opening, made by the document item. GUI thread only.
class ReportOnlineDocInfo : public QObject
{
    Q_OBJECT

public:
    explicit ReportOnlineDocInfo(QObject *parent = nullptr);
    ~ReportOnlineDocInfo() override;

    void startOpenDoc(const QString &id, const QString &url, int type);
    // status 0 opened, 1 failed. A result for another id only cancels the timeout.
    void onOpenFinished(const QString &id, int status, const QString &extra, int type);
    // "open_offline_doc", independent of the opening this object follows.
    void reportOpenOfflineDoc(const QString &id, const QString &url, int type);

    // The wait for a result (20000 ms); takes effect at the next start.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The bytes of the text in GB2312, every byte outside the unreserved URL
    // characters as "%XX" (":" and "/" included).
    static QString gb2312PercentEncode(const QString &text);

public slots:
    void checkTimeOut();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startTimeoutTimer();
    void stopTimeoutTimer();
    void sendOpenResult(const QString &id, int status, const QString &extra, int type);

    QString m_docId;
    QString m_docUrl; // GB2312 percent-encoded
    int m_docType = 0;
    bool m_finished = false;
    QDateTime m_openTime;
    int m_timerId = 0;
    int m_timeoutMs = 20000;
};

// The result of a document upload ("upload_doc_ret").
void reportUploadDocRet(const QString &id, const QString &url, const QString &name, int type, int status,
                        const QString &extra);
