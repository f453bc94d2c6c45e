/*
 * Renders report records as query text, each class extending the text of its base. The common
 * identity keys come first, then the event keys for classes derived from KeyEventMsg, then the
 * keys of the concrete class. Because the base text starts without a separator, every appended
 * part begins with "&". Text values pass through enc and are then put into fixed templates, whose
 * key order is the order in the query. Rendering changes no field, so a record can be rendered
 * repeatedly with the same result.
 */
#include "report/reportmsg.h"

#include "foundation/textutils.h"

namespace {

// Gives text because the QString::arg overload that fills several placeholders in one pass takes
// only strings.
QString number(int value)
{
    return QString::number(value);
}

QString enc(const QString &text)
{
    return utility::percentEncode(text);
}

} // namespace

ReportMsgBase::ReportMsgBase() = default;

ReportMsgBase::~ReportMsgBase() = default;

// The institution keys depend on the sign of m_instid: 5 gives instid=5 with instid_type=1, -3
// gives -3 with type 2, and 0 gives the inner id with type 0. The text is built in three parts
// because one multi-string arg call takes at most nine values, and the first part uses all nine.
QString ReportMsgBase::toQuery() const
{
    const QString instidText = m_instid == 0 ? m_innerInstId : number(m_instid);
    const QString instidType =
        m_instid == 0 ? QStringLiteral("0") : (m_instid > 0 ? QStringLiteral("1") : QStringLiteral("2"));
    // Each template is filled in one pass, so a value holding "%1" stays as it is.
    const QString first = QStringLiteral("id=%1&time=%2&guid=%3&uid=%4&os=%5&instid=%6&utype=%7&cv=%8&platform=%9")
                              .arg(number(m_id), enc(m_time), enc(m_guid), enc(m_uid), enc(m_os), enc(instidText),
                                   enc(m_utype), enc(m_cv), enc(m_platform));
    const QString second =
        QStringLiteral("&uname=%1&uphone=%2&osv=%3&uemail=%4&instid_type=%5&category=%6&course_id=%7")
            .arg(enc(m_uname), enc(m_uphone), enc(m_osv), enc(m_uemail), instidType, enc(m_category), enc(m_courseId));
    const QString third = QStringLiteral("&lid=%1&lessonType=%2").arg(enc(m_lid), enc(m_lessonType));
    return first + second + third;
}

// The limit counts UTF-16 units before encoding, so the encoded text can be longer than 300. If a
// surrogate pair sits at indexes 299 and 300, the cut moves back to 299 units and drops the whole
// pair.
void KeyEventMsg::setExtra(const QString &extra)
{
    int length = qMin(extra.size(), MaxExtraLength);
    if (length < extra.size() && length > 0 && extra.at(length - 1).isHighSurrogate()) {
        --length;
    }
    m_extra = extra.left(length);
}

QString KeyEventMsg::toQuery() const
{
    return keyEventQuery(m_extra);
}

// The base call is qualified on purpose: a virtual call would re-enter the subclass's toQuery,
// which leads back here without end. "extra" is written even when empty, while "subopt" is left
// out when it is empty.
QString KeyEventMsg::keyEventQuery(const QString &extraText) const
{
    QString query = ReportMsgBase::toQuery() + QLatin1Char('&') +
                    QStringLiteral("opt=%1&extra=%2&sdk_type=%3").arg(enc(m_opt), enc(extraText), enc(m_sdkType));
    if (!m_subopt.isEmpty()) {
        query += QStringLiteral("&subopt=") + enc(m_subopt);
    }
    return query;
}

// Here and in the other appending classes, arg applies to the new literal only, before it is
// joined. Applied to the joined text, it would take an encoded colon, "%3A", in the time for
// placeholder %3.
QString KeyEventRetMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&status=%1").arg(m_status);
}

QString keyTipmsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&app=%1&module=%2&code=%3&status=%4")
                                        .arg(enc(m_app), enc(m_module), enc(m_code), number(m_status));
}

// The pairs follow the key tip's own keys, and an empty map adds nothing. A pair "b" with "x&y"
// becomes "&b=x%26y", so it stays one parameter.
QString keyTipExtraParamMsg::toQuery() const
{
    QString query = keyTipmsg::toQuery();
    for (auto it = m_params.constBegin(); it != m_params.constEnd(); ++it) {
        query += QStringLiteral("&%1=%2").arg(enc(it.key()), enc(it.value()));
    }
    return query;
}

QString mediaTipmsg::toQuery() const
{
    return keyTipmsg::toQuery() + QStringLiteral("&origcode=%1").arg(enc(m_origCode));
}

QString commonTipmsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&itype=%1").arg(enc(m_itype));
}

QString AVEventMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&code=%1").arg(enc(m_code));
}

QString AVEventRetMsg::toQuery() const
{
    return AVEventMsg::toQuery() + QStringLiteral("&status=%1").arg(m_status);
}

QString ChannelJoinMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&mode=%1").arg(m_mode);
}

QString ChannelJoinRetMsg::toQuery() const
{
    return ChannelJoinMsg::toQuery() + QStringLiteral("&status=%1&duration=%2&connduration=%3")
                                           .arg(number(m_status), number(m_duration), number(m_connDuration));
}

QString ChannelResendMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&count=%1&uccount=%2&cachecount=%3")
                                        .arg(number(m_count), number(m_ucCount), number(m_cacheCount));
}

// Both keys are written even when their values are empty, unlike the base's sub-option.
// m_recvSubopt is a separate field that the inherited setSubopt does not touch.
QString ChannelRecvKeyMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&subopt=%1&data=%2").arg(enc(m_recvSubopt), enc(m_data));
}

QString JoinclassroomMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&in_classroom=%1").arg(enc(m_inClassroom));
}

QString JoinclassroomRetMsg::toQuery() const
{
    return JoinclassroomMsg::toQuery() + QStringLiteral("&status=%1").arg(m_status);
}

QString ClassOperateRetMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&status=%1").arg(m_status);
}

void OnlineDocMsg::setDocUrl(const QString &docUrl)
{
    m_docUrl = docUrl;
    m_docUrlEncoded = false;
}

// The flag must change together with the URL, so the setter called last decides how the URL is
// rendered.
void OnlineDocMsg::setEncodedDocUrl(const QString &encodedDocUrl)
{
    m_docUrl = encodedDocUrl;
    m_docUrlEncoded = true;
}

// The substitute extra is passed to keyEventQuery instead of being stored, so extra() stays empty.
// Id "42" with type 3 gives "docid-42,3".
QString OnlineDocMsg::toQuery() const
{
    // Without an extra text of its own the record reports its id and type.
    const QString extraText = extra().isEmpty()
                                  ? QStringLiteral("docid-%1,%2").arg(m_docId, number(m_docType)).left(MaxExtraLength)
                                  : extra();
    // Encoding an already encoded URL again would turn each "%" into "%25".
    const QString url = m_docUrlEncoded ? m_docUrl : enc(m_docUrl);
    return keyEventQuery(extraText) +
           QStringLiteral("&docid=%1&doctype=%2&docurl=%3").arg(enc(m_docId), number(m_docType), url);
}

QString OnlineDocOpenRetMsg::toQuery() const
{
    return OnlineDocMsg::toQuery() + QStringLiteral("&duration=%1&status=%2").arg(number(m_duration), number(m_status));
}

QString OnlineDocUploadRetMsg::toQuery() const
{
    return OnlineDocMsg::toQuery() + QStringLiteral("&docname=%1&status=%2").arg(enc(m_docName), number(m_status));
}

// The net and netdesc keys are present but have no value here. The fixed type 1 tells this record
// from MediaDeviceInfoMsg, which writes type 2.
QString DeviceInfoMsg::toQuery() const
{
    return ReportMsgBase::toQuery() +
           QStringLiteral("&net=%1&netdesc=%2&cpu=%3&mem=%4&res=%5&mv=%6&type=%7")
               .arg(QString(), QString(), enc(m_cpu), number(m_mem), enc(m_res), enc(m_mv), QStringLiteral("1"));
}

QString MediaDeviceInfoMsg::toQuery() const
{
    return ReportMsgBase::toQuery() +
           QStringLiteral("&cam=%1&mic=%2&ep=%3&sk=%4").arg(enc(m_cam), enc(m_mic), enc(m_ep), enc(m_sk)) +
           QStringLiteral("&net=%1&sdk_type=%2&cpu=%3&mem=%4&type=%5")
               .arg(number(m_net), enc(m_sdkType), enc(m_cpu), number(m_mem), QStringLiteral("2"));
}

// The extra goes in at full length; the 300-unit limit belongs to KeyEventMsg, which is not a base
// of this class.
QString NetQualityMsg::toQuery() const
{
    // One pass like every other template: an encoded extra such as "%3A" must
    // not be taken for a placeholder of the values after it.
    return ReportMsgBase::toQuery() +
           QStringLiteral("&channel_delay_avg=%1&channel_delay_max=%2&sdk_type=%3&stream_quality=%4")
               .arg(number(m_channelDelayAvg), number(m_channelDelayMax), enc(m_sdkType), enc(m_streamQuality)) +
           QStringLiteral("&cpu_usage=%1&mem_usage=%2&extra=%3&mem_free=%4&memratio=%5")
               .arg(number(m_cpuUsage), number(m_memUsage), enc(m_extra), number(m_memFree), number(m_memRatio));
}

// All nine values are held as text and written as given, so a figure that was never set still has
// its key in the query.
QString AVQualityMsg::toQuery() const
{
    return ReportMsgBase::toQuery() + QStringLiteral("&type=%1&sdk_type=%2").arg(enc(m_type), enc(m_sdkType)) +
           QStringLiteral("&streamid=%1&streamuid=%2&quality=%3&bitrate=%4&lostrate=%5&delay=%6&fps=%7")
               .arg(enc(m_streamId), enc(m_streamUid), enc(m_quality), enc(m_bitrate), enc(m_lostRate), enc(m_delay),
                    enc(m_fps));
}
