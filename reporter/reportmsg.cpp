/*
 * Renders report records as URL queries. The identity lives in one process-wide value read when
 * the query is built, so a record carries whatever identity was set last. A commonTipmsg appends
 * its own fields to the base query.
 */
#include "reporter/reportmsg.h"

#include "foundation/textutils.h"

namespace ripcord {

namespace {

ReportIdentity &processIdentity()
{
    static ReportIdentity identity;
    return identity;
}

QString encoded(const QString &value)
{
    return utility::percentEncode(value);
}

} // namespace

ReportMsgBase::~ReportMsgBase() = default;

void ReportMsgBase::setIdentity(const ReportIdentity &identity)
{
    processIdentity() = identity;
}

ReportIdentity ReportMsgBase::identity()
{
    return processIdentity();
}

QString ReportMsgBase::toQuery() const
{
    const ReportIdentity &who = processIdentity();
    // One arg() call fills all places in a single pass; chained calls could take a "%20" inside an
    // encoded value for a placeholder.
    QString query = QStringLiteral("id=%1&time=%2&guid=%3&uid=%4&os=%5&instid=%6&utype=%7&cv=%8")
                        .arg(QString::number(m_id), encoded(m_time), encoded(who.guid), encoded(who.uid), encoded(m_os),
                             encoded(who.instid), encoded(who.utype), encoded(who.cv));
    if (!m_innerInstId.isEmpty()) {
        query += QLatin1String("&innerInstId=") + encoded(m_innerInstId);
    }
    return query;
}

QString commonTipmsg::toQuery() const
{
    // Cut before encoding, so the limit counts characters and no escape is split.
    return ReportMsgBase::toQuery() + QLatin1Char('&') +
           QStringLiteral("type=%1&extra=%2").arg(encoded(m_type), encoded(m_extra.left(MaxExtraLength)));
}

} // namespace ripcord
