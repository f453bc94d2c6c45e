#pragma once

#include <QMap>
#include <QString>

// Report records: one event for the report server, rendered as the query
// text of a GET request. A report operation creates a record, fills it and
// hands it to the report queue, which stamps id and time, renders it and
// releases it. Records are built and rendered on one thread and never shared.
//
// Every field holds its value as given. Every text value, parameter names
// included, is percent-encoded exactly once when the record is rendered, so
// "&", "+", "#" and "%" in an id or a name from a peer reach the server as
// text and never add, cut or drop keys; a value made of letters, digits and
// "-._~" comes out unchanged. Only a document URL set with setEncodedDocUrl
// arrives encoded and is written as it is.
class ReportMsgBase
{
public:
    ReportMsgBase();
    virtual ~ReportMsgBase();
    ReportMsgBase(const ReportMsgBase &) = delete;
    ReportMsgBase &operator=(const ReportMsgBase &) = delete;

    // The query text without the leading "?". A subclass renders its base's
    // text first and appends its own part.
    virtual QString toQuery() const;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QString time() const { return m_time; }
    void setTime(const QString &time) { m_time = time; }
    void setGuid(const QString &guid) { m_guid = guid; }
    void setUid(const QString &uid) { m_uid = uid; }
    void setUname(const QString &uname) { m_uname = uname; }
    void setUphone(const QString &uphone) { m_uphone = uphone; }
    void setUtype(const QString &utype) { m_utype = utype; }
    void setInstid(int instid) { m_instid = instid; }
    // Written as the institution id while that is 0.
    void setInnerInstId(const QString &innerInstId) { m_innerInstId = innerInstId; }
    void setOs(const QString &os) { m_os = os; }
    void setOsv(const QString &osv) { m_osv = osv; }
    void setCv(const QString &cv) { m_cv = cv; }
    void setPlatform(const QString &platform) { m_platform = platform; }
    void setUemail(const QString &uemail) { m_uemail = uemail; }
    void setCategory(const QString &category) { m_category = category; }
    void setCourseId(const QString &courseId) { m_courseId = courseId; }
    void setLid(const QString &lid) { m_lid = lid; }
    void setLessonType(const QString &lessonType) { m_lessonType = lessonType; }

    // The path the queue appends to the report server address; not in the query.
    QString channel() const { return m_channel; }
    void setChannel(const QString &channel) { m_channel = channel; }

private:
    int m_id = 0;
    QString m_time;
    QString m_guid;
    QString m_uid;
    QString m_uname;
    QString m_uphone;
    QString m_utype;
    int m_instid = 0;
    QString m_innerInstId;
    QString m_os;
    QString m_osv;
    QString m_cv;
    QString m_channel;
    QString m_platform;
    QString m_uemail;
    QString m_category;
    QString m_courseId;
    QString m_lid;
    QString m_lessonType;
};

// An event with its option name, sub-option, extra text and stream service.
class KeyEventMsg : public ReportMsgBase
{
public:
    QString toQuery() const override;

    void setOpt(const QString &opt) { m_opt = opt; }
    void setSubopt(const QString &subopt) { m_subopt = subopt; }
    // Keeps the first 300 characters of the text (never half a surrogate pair).
    void setExtra(const QString &extra);
    QString extra() const { return m_extra; }
    void setSdkType(const QString &sdkType) { m_sdkType = sdkType; }
    QString sdkType() const { return m_sdkType; }

    static constexpr int MaxExtraLength = 300;

protected:
    // The query of this class with the given extra text in place of its own.
    QString keyEventQuery(const QString &extraText) const;

private:
    QString m_opt;
    QString m_subopt;
    QString m_extra;
    QString m_sdkType;
};

class KeyEventRetMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};

class keyTipmsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setApp(const QString &app) { m_app = app; }
    void setModule(const QString &module) { m_module = module; }
    void setCode(const QString &code) { m_code = code; }
    void setStatus(int status) { m_status = status; }

private:
    QString m_app = QStringLiteral("window_client");
    QString m_module;
    QString m_code;
    int m_status = 0;
};

// A key tip with named parameters, rendered in ascending key order.
class keyTipExtraParamMsg : public keyTipmsg
{
public:
    QString toQuery() const override;
    // Puts one pair, replacing an equal key.
    void addParam(const QString &key, const QString &value) { m_params.insert(key, value); }
    void setParams(const QMap<QString, QString> &params) { m_params = params; }

private:
    QMap<QString, QString> m_params;
};

class mediaTipmsg : public keyTipmsg
{
public:
    QString toQuery() const override;
    void setOrigCode(const QString &origCode) { m_origCode = origCode; }

private:
    QString m_origCode;
};

class commonTipmsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setItype(const QString &itype) { m_itype = itype; }

private:
    QString m_itype = QStringLiteral("info");
};

class AVEventMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setCode(const QString &code) { m_code = code; }

private:
    QString m_code;
};

class AVEventRetMsg : public AVEventMsg
{
public:
    QString toQuery() const override;
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};

class ChannelJoinMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setMode(int mode) { m_mode = mode; }

private:
    int m_mode = 1;
};

class ChannelJoinRetMsg : public ChannelJoinMsg
{
public:
    QString toQuery() const override;
    void setStatus(int status) { m_status = status; }
    void setDuration(int duration) { m_duration = duration; }
    void setConnDuration(int connDuration) { m_connDuration = connDuration; }

private:
    int m_status = 0;
    int m_duration = 0;
    int m_connDuration = 0;
};

class ChannelResendMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setCount(int count) { m_count = count; }
    void setUcCount(int ucCount) { m_ucCount = ucCount; }
    void setCacheCount(int cacheCount) { m_cacheCount = cacheCount; }

private:
    int m_count = 0;
    int m_ucCount = 0;
    int m_cacheCount = 0;
};

// Always carries its own "subopt" and "data" keys.
class ChannelRecvKeyMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setRecvSubopt(const QString &subopt) { m_recvSubopt = subopt; }
    void setData(const QString &data) { m_data = data; }

private:
    QString m_recvSubopt;
    QString m_data;
};

class JoinclassroomMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setInClassroom(const QString &inClassroom) { m_inClassroom = inClassroom; }

private:
    QString m_inClassroom;
};

class LeaveclassroomMsg : public JoinclassroomMsg
{};

class JoinclassroomRetMsg : public JoinclassroomMsg
{
public:
    QString toQuery() const override;
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};

class ClassOperateRetMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};

// A courseware document event. Without an extra text of its own the record
// reports "docid-<id>,<type>" as its extra.
class OnlineDocMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setDocId(const QString &docId) { m_docId = docId; }
    // A raw URL, encoded when rendered.
    void setDocUrl(const QString &docUrl);
    // A URL that is already percent-encoded; rendered as it is.
    void setEncodedDocUrl(const QString &encodedDocUrl);
    void setDocType(int docType) { m_docType = docType; }

private:
    QString m_docId;
    QString m_docUrl;
    bool m_docUrlEncoded = false;
    int m_docType = 0;
};

class OnlineDocOpenRetMsg : public OnlineDocMsg
{
public:
    QString toQuery() const override;
    void setDuration(int duration) { m_duration = duration; }
    void setStatus(int status) { m_status = status; }

private:
    int m_duration = 0;
    int m_status = 0;
};

class OnlineDocUploadRetMsg : public OnlineDocMsg
{
public:
    QString toQuery() const override;
    void setDocName(const QString &docName) { m_docName = docName; }
    void setStatus(int status) { m_status = status; }

private:
    QString m_docName;
    int m_status = 0;
};

class DeviceInfoMsg : public ReportMsgBase
{
public:
    QString toQuery() const override;
    void setCpu(const QString &cpu) { m_cpu = cpu; }
    void setMem(int mem) { m_mem = mem; }
    void setRes(const QString &res) { m_res = res; }
    void setMv(const QString &mv) { m_mv = mv; }

private:
    QString m_cpu;
    int m_mem = 0;
    QString m_res;
    QString m_mv;
};

class MediaDeviceInfoMsg : public ReportMsgBase
{
public:
    QString toQuery() const override;
    void setCam(const QString &cam) { m_cam = cam; }
    void setMic(const QString &mic) { m_mic = mic; }
    void setEp(const QString &ep) { m_ep = ep; }
    void setSk(const QString &sk) { m_sk = sk; }
    void setNet(int net) { m_net = net; }
    void setSdkType(const QString &sdkType) { m_sdkType = sdkType; }
    void setCpu(const QString &cpu) { m_cpu = cpu; }
    void setMem(int mem) { m_mem = mem; }

private:
    QString m_cam;
    QString m_mic;
    QString m_ep;
    QString m_sk;
    int m_net = 0;
    QString m_sdkType;
    QString m_cpu;
    int m_mem = 0;
};

class NetQualityMsg : public ReportMsgBase
{
public:
    QString toQuery() const override;
    void setChannelDelayAvg(int value) { m_channelDelayAvg = value; }
    void setChannelDelayMax(int value) { m_channelDelayMax = value; }
    void setSdkType(const QString &sdkType) { m_sdkType = sdkType; }
    void setStreamQuality(const QString &streamQuality) { m_streamQuality = streamQuality; }
    void setCpuUsage(int value) { m_cpuUsage = value; }
    void setMemUsage(int value) { m_memUsage = value; }
    void setMemFree(int value) { m_memFree = value; }
    void setMemRatio(int value) { m_memRatio = value; }
    void setExtra(const QString &extra) { m_extra = extra; }

private:
    int m_channelDelayAvg = 0;
    int m_channelDelayMax = 0;
    QString m_sdkType;
    QString m_streamQuality;
    int m_cpuUsage = 0;
    int m_memUsage = 0;
    int m_memFree = 10000;
    int m_memRatio = 0;
    QString m_extra;
};

class AVQualityMsg : public ReportMsgBase
{
public:
    QString toQuery() const override;
    void setType(const QString &type) { m_type = type; }
    void setSdkType(const QString &sdkType) { m_sdkType = sdkType; }
    void setStreamId(const QString &streamId) { m_streamId = streamId; }
    void setStreamUid(const QString &streamUid) { m_streamUid = streamUid; }
    void setQuality(const QString &quality) { m_quality = quality; }
    void setBitrate(const QString &bitrate) { m_bitrate = bitrate; }
    void setLostRate(const QString &lostRate) { m_lostRate = lostRate; }
    void setDelay(const QString &delay) { m_delay = delay; }
    void setFps(const QString &fps) { m_fps = fps; }

private:
    QString m_type;
    QString m_sdkType;
    QString m_streamId;
    QString m_streamUid;
    QString m_quality;
    QString m_bitrate;
    QString m_lostRate;
    QString m_delay;
    QString m_fps;
};
