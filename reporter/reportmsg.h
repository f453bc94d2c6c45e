#pragma once

#include <QString>

namespace ripcord {

// Who the reporter's records speak for: set by every upload attempt and kept
// for all later records of the process. Empty until the first attempt.
struct ReportIdentity
{
    QString guid;
    QString uid;
    QString instid;
    QString utype;
    QString cv;
};

// The reporter's report record: renders itself as the query of a GET to the
// report server, every value percent-encoded. Main thread only.
class ReportMsgBase
{
public:
    virtual ~ReportMsgBase();

    // "id=…&time=…&guid=…&uid=…&os=…&instid=…&utype=…&cv=…", then
    // "&innerInstId=…" when that is set.
    virtual QString toQuery() const;

    void setId(int id) { m_id = id; }
    int id() const { return m_id; }
    void setTime(const QString &time) { m_time = time; }
    void setOs(const QString &os) { m_os = os; }
    void setInnerInstId(const QString &innerInstId) { m_innerInstId = innerInstId; }
    void setChannel(const QString &channel) { m_channel = channel; }
    QString channel() const { return m_channel; }

    static void setIdentity(const ReportIdentity &identity);
    static ReportIdentity identity();

private:
    int m_id = 0;
    QString m_time = QStringLiteral("n");
    QString m_os;
    QString m_innerInstId;
    QString m_channel;
};

// A short tip: a type and a free text of at most 500 characters.
class commonTipmsg : public ReportMsgBase
{
public:
    QString toQuery() const override;

    void setType(const QString &type) { m_type = type; }
    void setExtra(const QString &extra) { m_extra = extra; }

    static constexpr int MaxExtraLength = 500;

private:
    QString m_type = QStringLiteral("info");
    QString m_extra = QStringLiteral("u");
};

} // namespace ripcord
