/*
 * Checks the query text that report records produce, first by rendering them directly and then by
 * sending them through the report queue to a test server fixture. Two builder lists drive the data
 * rows: recordCases() pairs a filled record with the exact text expected after the shared Base
 * prefix, while allFieldsCases() builds a record around a given string, so that a plain and a
 * special-character version can be compared. A row passes an index, and the test function rebuilds
 * the list and picks its case from it. Tests that need ReportServerFixture create it and check
 * isReady() before they use the report manager or client context, whose state is shared through
 * instance().
 */
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "report/reportfill.h"
#include "report/reportmanager.h"
#include "report/reportmsg.h"
#include "report/scribblemsg.h"
#include "report/streamstateregistry.h"

#include <QSysInfo>
#include <QTest>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace {

// Common fields of a logged-in student in a one-to-many class.
void fillBase(ReportMsgBase &record)
{
    // Base below is the rendering of exactly these values, so a change here needs the same change
    // there.
    record.setId(7);
    record.setTime(QStringLiteral("2024-03-01 09:15:02:000"));
    record.setGuid(QStringLiteral("g1"));
    record.setUid(QStringLiteral("u1"));
    record.setOs(QStringLiteral("linux"));
    // A positive institution id is rendered as it is and yields instid_type=1 in Base. The type
    // has no setter call here because the record derives it from the id.
    record.setInstid(12);
    record.setUtype(QStringLiteral("student"));
    record.setCv(QStringLiteral("1.6.4.0"));
    record.setPlatform(QStringLiteral("1"));
    record.setUname(QStringLiteral("Li Lei"));
    // The plus sign and the space put encoding to work in the shared prefix: +86 138 has to come
    // out as %2B86%20138, since form decoders commonly read a bare plus as a space.
    record.setUphone(QStringLiteral("+86 138"));
    record.setOsv(QStringLiteral("6.1.0_x64"));
    record.setUemail(QStringLiteral("a&b@x.cn"));
    record.setCategory(QStringLiteral("3"));
    record.setCourseId(QStringLiteral("c9"));
    record.setLid(QStringLiteral("L1_12"));
    record.setLessonType(QStringLiteral("0"));
}

// The eighteen keys that toQuery() puts in front of the class-specific ones, in fixed order.
// Values are percent-encoded, so a colon becomes %3A and a space %20, while dots, hyphens and
// underscores stay. There is no trailing ampersand: the text expected from a subclass brings its
// own.
const QString Base = QStringLiteral(
    "id=7&time=2024-03-01%2009%3A15%3A02%3A000&guid=g1&uid=u1&os=linux&instid=12&utype=student&cv=1.6.4.0&platform=1"
    "&uname=Li%20Lei&uphone=%2B86%20138&osv=6.1.0_x64&uemail=a%26b%40x.cn&instid_type=1&category=3&course_id=c9"
    "&lid=L1_12&lessonType=0");

// T has to be default-constructible and derive from ReportMsgBase, because fillBase() takes that
// type by reference. The result keeps its concrete type, so the caller can still use subclass
// setters before the pointer is converted to the base.
template<typename T> std::unique_ptr<T> based()
{
    auto record = std::make_unique<T>();
    fillBase(*record);
    return record;
}

// Adds the fields shared by key events on top of based(), so T needs setOpt(), setExtra() and
// setSdkType(). Leaving out extra passes a null string, which still renders as an empty &extra=
// key.
template<typename T> std::unique_ptr<T> keyEvent(const QString &opt, const QString &extra = QString())
{
    auto record = based<T>();
    record->setOpt(opt);
    record->setExtra(extra);
    record->setSdkType(QStringLiteral("agora"));
    return record;
}

// One row of the rendering test. The record is built on demand rather than stored, because a
// unique_ptr member would make the struct non-copyable and the test takes a copy of it.
struct RecordCase
{
    const char *name;
    // Returns the base type, so the test calls toQuery() through a base pointer and the call has
    // to reach the subclass rendering.
    std::function<std::unique_ptr<ReportMsgBase>()> make;
    QString expected; // after the common part
};

// Each call builds the same cases in the same order, which lets an index from one call select the
// same case in another. Where a case leaves a field unset, its expected text pins the default of
// the class.
QList<RecordCase> recordCases()
{
    QList<RecordCase> cases;
    // The base class adds nothing after the common keys, so the expected suffix is empty.
    cases.append({"ReportMsgBase", [] { return based<ReportMsgBase>(); }, QString()});
    // subopt is an optional key: it follows sdk_type when set and disappears when empty, as the
    // next case shows. The extra text contains separators and must stay one value, so x#1+2&y=3
    // becomes x%231%2B2%26y%3D3.
    cases.append({"KeyEventMsg",
                  [] {
                      auto r = keyEvent<KeyEventMsg>(QStringLiteral("join"), QStringLiteral("x#1+2&y=3"));
                      r->setSubopt(QStringLiteral("sub"));
                      return r;
                  },
                  QStringLiteral("&opt=join&extra=x%231%2B2%26y%3D3&sdk_type=agora&subopt=sub")});
    // A URL passed as extra is encoded down to its colon, slashes and question mark, so its own
    // b=1 cannot be read as another key. The status is signed and keeps its minus.
    cases.append({"KeyEventRetMsg",
                  [] {
                      auto r = keyEvent<KeyEventRetMsg>(QStringLiteral("record_server_changed"),
                                                        QStringLiteral("http://rec/a?b=1"));
                      r->setStatus(-1);
                      return r;
                  },
                  QStringLiteral("&opt=record_server_changed&extra=http%3A%2F%2Frec%2Fa%3Fb%3D1&sdk_type=agora"
                                 "&status=-1")});
    // app=window_client and status=0 are defaults of the class, as no setter supplies them here.
    // They enclose module and code in the output.
    cases.append({"keyTipmsg",
                  [] {
                      auto r = keyEvent<keyTipmsg>(QStringLiteral("key_tip"), QStringLiteral("cpu high"));
                      r->setModule(QStringLiteral("common"));
                      r->setCode(QStringLiteral("9"));
                      return r;
                  },
                  QStringLiteral("&opt=key_tip&extra=cpu%20high&sdk_type=agora&app=window_client&module=common"
                                 "&code=9&status=0")});
    cases.append({"keyTipExtraParamMsg",
                  [] {
                      auto r = keyEvent<keyTipExtraParamMsg>(QStringLiteral("av_event"), QStringLiteral("e"));
                      r->setSubopt(QStringLiteral("inline_page_change"));
                      r->setModule(QStringLiteral("media"));
                      r->setCode(QStringLiteral("1035"));
                      // to_url is added twice, and before from_url. The output has a single to_url
                      // with the later value c.example.com, and from_url comes first, so a
                      // repeated name replaces the value and the order of the calls does not
                      // decide the order of the keys.
                      r->addParam(QStringLiteral("to_url"), QStringLiteral("b.example.com"));
                      r->addParam(QStringLiteral("from_url"), QStringLiteral("a b&c"));
                      r->addParam(QStringLiteral("to_url"), QStringLiteral("c.example.com"));
                      return r;
                  },
                  QStringLiteral("&opt=av_event&extra=e&sdk_type=agora&subopt=inline_page_change&app=window_client"
                                 "&module=media&code=1035&status=0&from_url=a%20b%26c&to_url=c.example.com")});
    // origcode comes after the same app, module, code and status keys that keyTipmsg renders. It
    // is text, so -7 passes through unchanged.
    cases.append({"mediaTipmsg",
                  [] {
                      auto r = keyEvent<mediaTipmsg>(QStringLiteral("error"), QStringLiteral("no camera"));
                      r->setModule(QStringLiteral("media"));
                      r->setCode(QStringLiteral("1040"));
                      r->setOrigCode(QStringLiteral("-7"));
                      return r;
                  },
                  QStringLiteral("&opt=error&extra=no%20camera&sdk_type=agora&app=window_client&module=media"
                                 "&code=1040&status=0&origcode=-7")});
    // Built with based() instead of keyEvent(), so opt and sdk_type stay unset and show that their
    // keys are rendered empty. itype=info is the default of the class.
    cases.append({"commonTipmsg",
                  [] {
                      auto r = based<commonTipmsg>();
                      r->setExtra(QStringLiteral("ReportManager-ResentFailedMsg:3"));
                      return r;
                  },
                  QStringLiteral("&opt=&extra=ReportManager-ResentFailedMsg%3A3&sdk_type=&itype=info")});
    cases.append({"AVEventMsg",
                  [] {
                      auto r = keyEvent<AVEventMsg>(QStringLiteral("av_disconnect"));
                      r->setCode(QStringLiteral("1000"));
                      return r;
                  },
                  QStringLiteral("&opt=av_disconnect&extra=&sdk_type=agora&code=1000")});
    // Shows the place of the optional subopt, between sdk_type and code. The status is 0 and still
    // rendered, so zero does not count as unset.
    cases.append({"AVEventRetMsg",
                  [] {
                      auto r = keyEvent<AVEventRetMsg>(QStringLiteral("av_join_ret"), QStringLiteral("rejoin"));
                      r->setSubopt(QStringLiteral("av_join_ret"));
                      r->setCode(QStringLiteral("1000"));
                      r->setStatus(0);
                      return r;
                  },
                  QStringLiteral("&opt=av_join_ret&extra=rejoin&sdk_type=agora&subopt=av_join_ret&code=1000"
                                 "&status=0")});
    // No mode is set, so mode=1 is the default; the next case replaces it with 2.
    cases.append({"ChannelJoinMsg", [] { return keyEvent<ChannelJoinMsg>(QStringLiteral("channel_join")); },
                  QStringLiteral("&opt=channel_join&extra=&sdk_type=agora&mode=1")});
    // The total and the connection time are separate keys, duration and connduration. They get
    // different numbers, 350 and 120, so that swapped fields would fail the comparison.
    cases.append({"ChannelJoinRetMsg",
                  [] {
                      auto r = keyEvent<ChannelJoinRetMsg>(QStringLiteral("channel_join_ret"), QStringLiteral("ok"));
                      r->setMode(2);
                      r->setStatus(1);
                      r->setDuration(350);
                      r->setConnDuration(120);
                      return r;
                  },
                  QStringLiteral("&opt=channel_join_ret&extra=ok&sdk_type=agora&mode=2&status=1&duration=350"
                                 "&connduration=120")});
    // Three different counts make a mix-up between count, uccount and cachecount visible.
    cases.append({"ChannelResendMsg",
                  [] {
                      auto r = keyEvent<ChannelResendMsg>(QStringLiteral("channel_resend"));
                      r->setCount(5);
                      r->setUcCount(2);
                      r->setCacheCount(7);
                      return r;
                  },
                  QStringLiteral("&opt=channel_resend&extra=&sdk_type=agora&count=5&uccount=2&cachecount=7")});
    // setRecvSubopt() fills a field other than the subopt of KeyEventMsg, yet it is rendered under
    // the same key name. The JSON in data is encoded down to braces, quotes and colon, so {"a":1}
    // becomes %7B%22a%22%3A1%7D.
    cases.append({"ChannelRecvKeyMsg",
                  [] {
                      auto r = keyEvent<ChannelRecvKeyMsg>(QStringLiteral("msg_recv"));
                      r->setRecvSubopt(QStringLiteral("addstream"));
                      r->setData(QStringLiteral("{\"a\":1}"));
                      return r;
                  },
                  QStringLiteral("&opt=msg_recv&extra=&sdk_type=agora&subopt=addstream&data=%7B%22a%22%3A1%7D")});
    cases.append({"JoinclassroomMsg",
                  [] {
                      auto r = keyEvent<JoinclassroomMsg>(QStringLiteral("join"));
                      r->setInClassroom(QStringLiteral("2"));
                      return r;
                  },
                  QStringLiteral("&opt=join&extra=&sdk_type=agora&in_classroom=2")});
    cases.append({"LeaveclassroomMsg",
                  [] {
                      auto r = keyEvent<LeaveclassroomMsg>(QStringLiteral("leave"));
                      r->setInClassroom(QStringLiteral("3"));
                      return r;
                  },
                  QStringLiteral("&opt=leave&extra=&sdk_type=agora&in_classroom=3")});
    // in_classroom is left unset and keeps its key with an empty value, unlike subopt, which
    // vanishes when empty.
    cases.append({"JoinclassroomRetMsg",
                  [] {
                      auto r = keyEvent<JoinclassroomRetMsg>(QStringLiteral("join_ret"));
                      r->setStatus(4);
                      return r;
                  },
                  QStringLiteral("&opt=join_ret&extra=&sdk_type=agora&in_classroom=&status=4")});
    cases.append({"ClassOperateRetMsg",
                  [] {
                      auto r = keyEvent<ClassOperateRetMsg>(QStringLiteral("start_class_ret"));
                      r->setStatus(1);
                      return r;
                  },
                  QStringLiteral("&opt=start_class_ret&extra=&sdk_type=agora&status=1")});
    // No extra text is passed in, yet the record renders one made from the document id and type:
    // d5 and 7 give docid-d5,7, with the comma encoded as %2C.
    cases.append({"OnlineDocMsg with its own extra",
                  [] {
                      auto r = keyEvent<OnlineDocMsg>(QStringLiteral("open_doc"));
                      r->setDocId(QStringLiteral("d5"));
                      // This setter takes the address unencoded and it is encoded once on output:
                      // the space becomes %20 and the question mark %3F, so the inner a=1 and b=2
                      // stay within docurl.
                      r->setDocUrl(QStringLiteral("http://cdn/x y.mp4?a=1&b=2#t"));
                      r->setDocType(7);
                      return r;
                  },
                  QStringLiteral("&opt=open_doc&extra=docid-d5%2C7&sdk_type=agora&docid=d5&doctype=7"
                                 "&docurl=http%3A%2F%2Fcdn%2Fx%20y.mp4%3Fa%3D1%26b%3D2%23t")});
    // Here the extra text given by the caller is the one rendered, and an unset document type
    // gives doctype=0.
    cases.append({"OnlineDocOpenRetMsg",
                  [] {
                      auto r = keyEvent<OnlineDocOpenRetMsg>(QStringLiteral("open_doc_ret"), QStringLiteral("timeout"));
                      r->setDocId(QStringLiteral("d5"));
                      // The counterpart of setDocUrl() for an address that is already encoded. It
                      // appears in the query exactly as given; a second encoding would turn %3A
                      // into %253A.
                      r->setEncodedDocUrl(QStringLiteral("http%3A%2F%2Fcdn%2Fa%20b"));
                      r->setDuration(20000);
                      r->setStatus(2);
                      return r;
                  },
                  QStringLiteral("&opt=open_doc_ret&extra=timeout&sdk_type=agora&docid=d5&doctype=0"
                                 "&docurl=http%3A%2F%2Fcdn%2Fa%20b&duration=20000&status=2")});
    // Mixes both kinds of input: docurl is handed over encoded and stays u%20v, while docname is
    // raw text and gets its spaces and ampersand encoded.
    cases.append({"OnlineDocUploadRetMsg",
                  [] {
                      auto r = keyEvent<OnlineDocUploadRetMsg>(QStringLiteral("upload_doc_ret"), QStringLiteral("ok"));
                      r->setDocId(QStringLiteral("d6"));
                      r->setEncodedDocUrl(QStringLiteral("u%20v"));
                      r->setDocType(1);
                      r->setDocName(QStringLiteral("Lesson 1 & 2.pptx"));
                      r->setStatus(0);
                      return r;
                  },
                  QStringLiteral("&opt=upload_doc_ret&extra=ok&sdk_type=agora&docid=d6&doctype=1&docurl=u%20v"
                                 "&docname=Lesson%201%20%26%202.pptx&status=0")});
    // net, netdesc and mv are unset but keep their keys. The final type=1 comes from the class
    // itself, as no setter is called for it. Parentheses are encoded as well, so (R) becomes
    // %28R%29.
    cases.append({"DeviceInfoMsg",
                  [] {
                      auto r = based<DeviceInfoMsg>();
                      r->setCpu(QStringLiteral("Intel(R) Core(TM) i7"));
                      r->setMem(15935);
                      r->setRes(QStringLiteral("1920,1080"));
                      return r;
                  },
                  QStringLiteral("&net=&netdesc=&cpu=Intel%28R%29%20Core%28TM%29%20i7&mem=15935&res=1920%2C1080&mv="
                                 "&type=1")});
    // type=2 is the fixed counterpart of the type=1 in DeviceInfoMsg. The unset ep renders empty,
    // while the unset net renders as the number 0. The # in the camera name must be encoded, or
    // the rest of the query would be taken for a URL fragment.
    cases.append({"MediaDeviceInfoMsg",
                  [] {
                      auto r = based<MediaDeviceInfoMsg>();
                      r->setCam(QStringLiteral("HD Webcam #2"));
                      r->setMic(QStringLiteral("Mic"));
                      r->setSk(QStringLiteral("Speakers"));
                      r->setSdkType(QStringLiteral("zego"));
                      r->setCpu(QStringLiteral("cpu"));
                      r->setMem(8000);
                      return r;
                  },
                  QStringLiteral("&cam=HD%20Webcam%20%232&mic=Mic&ep=&sk=Speakers&net=0&sdk_type=zego&cpu=cpu"
                                 "&mem=8000&type=2")});
    // mem_free=10000 has no setter call here, so it is a value the class starts with. It is placed
    // between extra and memratio.
    cases.append({"NetQualityMsg",
                  [] {
                      auto r = based<NetQualityMsg>();
                      r->setChannelDelayAvg(120);
                      r->setChannelDelayMax(300);
                      r->setSdkType(QStringLiteral("rtc"));
                      r->setStreamQuality(QStringLiteral("2"));
                      r->setCpuUsage(40);
                      r->setMemUsage(512);
                      // A percent sign before a digit must be encoded like other text: a:%4
                      // becomes a%3A%254.
                      r->setExtra(QStringLiteral("a:%4"));
                      r->setMemRatio(61);
                      return r;
                  },
                  QStringLiteral("&channel_delay_avg=120&channel_delay_max=300&sdk_type=rtc&stream_quality=2"
                                 "&cpu_usage=40&mem_usage=512&extra=a%3A%254&mem_free=10000&memratio=61")});
    // The type key holds text from the caller here, not a fixed number as in the device records.
    // The hyphen-joined triples need no encoding.
    cases.append({"AVQualityMsg",
                  [] {
                      auto r = based<AVQualityMsg>();
                      r->setType(QStringLiteral("mediaupqos"));
                      r->setSdkType(QStringLiteral("agora"));
                      r->setStreamId(QStringLiteral("s3"));
                      r->setStreamUid(QStringLiteral("u1"));
                      r->setQuality(QStringLiteral("3-3-2"));
                      r->setBitrate(QStringLiteral("500-480-300"));
                      r->setLostRate(QStringLiteral("0-1-5"));
                      r->setDelay(QStringLiteral("40-42-90"));
                      r->setFps(QStringLiteral("15-15-9"));
                      return r;
                  },
                  QStringLiteral("&type=mediaupqos&sdk_type=agora&streamid=s3&streamuid=u1&quality=3-3-2"
                                 "&bitrate=500-480-300&lostrate=0-1-5&delay=40-42-90&fps=15-15-9")});
    cases.append({"ScribbleAuthMsg",
                  [] {
                      auto r = keyEvent<ScribbleAuthMsg>(QStringLiteral("scribble_auth"));
                      r->setOwnerId(QStringLiteral("t1"));
                      r->setGuestId(QStringLiteral("s2"));
                      return r;
                  },
                  QStringLiteral("&opt=scribble_auth&extra=&sdk_type=agora&ownerid=t1&guestid=s2")});
    // Both ids differ, so swapping owner and guest would show, and the status closes the query.
    cases.append({"ScribbleAuthRetMsg",
                  [] {
                      auto r = keyEvent<ScribbleAuthRetMsg>(QStringLiteral("scribble_auth_ret"));
                      r->setOwnerId(QStringLiteral("t1"));
                      r->setGuestId(QStringLiteral("s2"));
                      r->setStatus(3);
                      return r;
                  },
                  QStringLiteral("&opt=scribble_auth_ret&extra=&sdk_type=agora&ownerid=t1&guestid=s2&status=3")});
    cases.append({"ScribbleEnterRoomRetMsg",
                  [] {
                      auto r = keyEvent<ScribbleEnterRoomRetMsg>(QStringLiteral("tuya_join_ret"), QStringLiteral("x"));
                      r->setStatus(0);
                      return r;
                  },
                  QStringLiteral("&opt=tuya_join_ret&extra=x&sdk_type=agora&status=0")});
    return cases;
}

// Every text field of a record set to one value; numbers fixed.
void fillAllCommon(ReportMsgBase &r, const QString &v)
{
    // The channel does not appear in the query, so it keeps a usable value instead of v. The id
    // and time are not set either, because the queue stamps them when the record is sent.
    r.setChannel(QStringLiteral("critical.gif"));
    r.setGuid(v);
    r.setUid(v);
    r.setOs(v);
    r.setInnerInstId(v); // the institution id stays 0, so this is "instid"
    r.setUtype(v);
    r.setCv(v);
    r.setPlatform(v);
    r.setUname(v);
    r.setUphone(v);
    r.setOsv(v);
    r.setUemail(v);
    r.setCategory(v);
    r.setCourseId(v);
    r.setLid(v);
    r.setLessonType(v);
}

// Works like keyEvent() but puts one string into the text fields, subopt included, so the optional
// subopt key is present as well.
template<typename T> std::unique_ptr<T> allKeyEvent(const QString &v)
{
    auto r = std::make_unique<T>();
    fillAllCommon(*r, v);
    r->setOpt(v);
    r->setSubopt(v);
    r->setExtra(v);
    r->setSdkType(v);
    return r;
}

using AllFieldsMaker = std::function<std::unique_ptr<ReportMsgBase>(const QString &)>;

// A maker is run twice, with a plain marker and with the special text, and has to set the same
// fields both times so that the two key lists line up. Numeric fields are left at their defaults,
// which are equal in both runs.
QList<QPair<const char *, AllFieldsMaker>> allFieldsCases()
{
    QList<QPair<const char *, AllFieldsMaker>> cases;
    cases.append({"keyTipExtraParamMsg", [](const QString &v) {
                      auto r = allKeyEvent<keyTipExtraParamMsg>(v);
                      r->setApp(v);
                      r->setModule(v);
                      r->setCode(v);
                      // The parameter name takes the string too, so this case also checks the
                      // encoding of a key.
                      r->addParam(v, v);
                      // A unique_ptr cannot be copied, so the move is needed to hand the record
                      // over as a base pointer.
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"mediaTipmsg", [](const QString &v) {
                      auto r = allKeyEvent<mediaTipmsg>(v);
                      r->setOrigCode(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"commonTipmsg", [](const QString &v) {
                      auto r = allKeyEvent<commonTipmsg>(v);
                      r->setItype(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"AVEventRetMsg", [](const QString &v) {
                      auto r = allKeyEvent<AVEventRetMsg>(v);
                      r->setCode(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"ChannelRecvKeyMsg", [](const QString &v) {
                      auto r = allKeyEvent<ChannelRecvKeyMsg>(v);
                      r->setSubopt(QString()); // its own subopt key follows
                      r->setRecvSubopt(v);
                      r->setData(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"JoinclassroomRetMsg", [](const QString &v) {
                      auto r = allKeyEvent<JoinclassroomRetMsg>(v);
                      r->setInClassroom(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"OnlineDocUploadRetMsg", [](const QString &v) {
                      auto r = allKeyEvent<OnlineDocUploadRetMsg>(v);
                      r->setDocId(v);
                      // The raw setter is the right one here, since v is not encoded;
                      // setEncodedDocUrl() would put its separators into the query as they are.
                      r->setDocUrl(v);
                      r->setDocName(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"ScribbleAuthRetMsg", [](const QString &v) {
                      auto r = allKeyEvent<ScribbleAuthRetMsg>(v);
                      r->setOwnerId(v);
                      r->setGuestId(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    // The query of this class has no opt, subopt or extra, so it starts from fillAllCommon()
    // instead of allKeyEvent(). The three cases after it do the same.
    cases.append({"DeviceInfoMsg", [](const QString &v) {
                      auto r = std::make_unique<DeviceInfoMsg>();
                      fillAllCommon(*r, v);
                      r->setCpu(v);
                      r->setRes(v);
                      r->setMv(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"MediaDeviceInfoMsg", [](const QString &v) {
                      auto r = std::make_unique<MediaDeviceInfoMsg>();
                      fillAllCommon(*r, v);
                      r->setCam(v);
                      r->setMic(v);
                      r->setEp(v);
                      r->setSk(v);
                      r->setSdkType(v);
                      r->setCpu(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"NetQualityMsg", [](const QString &v) {
                      auto r = std::make_unique<NetQualityMsg>();
                      fillAllCommon(*r, v);
                      r->setSdkType(v);
                      r->setStreamQuality(v);
                      r->setExtra(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    cases.append({"AVQualityMsg", [](const QString &v) {
                      auto r = std::make_unique<AVQualityMsg>();
                      fillAllCommon(*r, v);
                      r->setType(v);
                      r->setSdkType(v);
                      r->setStreamId(v);
                      r->setStreamUid(v);
                      r->setQuality(v);
                      r->setBitrate(v);
                      r->setLostRate(v);
                      r->setDelay(v);
                      r->setFps(v);
                      return std::unique_ptr<ReportMsgBase>(std::move(r));
                  }});
    return cases;
}

} // namespace

// Qt Test runs the private slots in turn and calls the slot with the same name plus _data first to
// build the rows. A failed QCOMPARE or QVERIFY returns from the slot, so later lines can rely on
// the checks before them.
class TestReportRecords : public QObject
{
    Q_OBJECT

private slots:
    void everyRecordClassRendersItsQuery_data()
    {
        // Passing an index keeps the std::function members out of the data table, where a column
        // type has to be known to Qt's meta-type system.
        QTest::addColumn<int>("index");
        const QList<RecordCase> cases = recordCases();
        for (int i = 0; i < cases.size(); ++i) {
            QTest::newRow(cases.at(i).name) << i;
        }
    }

    void everyRecordClassRendersItsQuery()
    {
        QFETCH(int, index);
        // The list is a temporary that is gone after this statement, so the case is copied; a
        // reference into it would dangle.
        const RecordCase recordCase = recordCases().at(index);
        const std::unique_ptr<ReportMsgBase> record = recordCase.make();
        // The whole text is compared, so a missing, added, renamed or moved key fails as well as a
        // wrong value.
        QCOMPARE(record->toQuery(), Base + recordCase.expected);
        // Rendering changes nothing: a second rendering is the same.
        QCOMPARE(record->toQuery(), Base + recordCase.expected);
    }

    // The type follows the sign of the id: 0 for zero, 1 for positive and 2 for negative. The
    // inner id is used just for zero, so with the inner id 77, an id of 12 gives 12 while an id of
    // 0 gives 77.
    void institutionIdAndItsType_data()
    {
        QTest::addColumn<int>("instid");
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QString>("instidText");
        QTest::addColumn<QString>("instidType");
        // The plain string literals streamed here are stored as QString by Qt Test, which matches
        // the column types.
        QTest::newRow("0 uses the inner id") << 0 << "77"
                                             << "77"
                                             << "0";
        QTest::newRow("0 without inner id") << 0 << ""
                                            << ""
                                            << "0";
        QTest::newRow("negative") << -3 << "77"
                                  << "-3"
                                  << "2";
        QTest::newRow("positive") << 12 << "77"
                                  << "12"
                                  << "1";
    }

    void institutionIdAndItsType()
    {
        QFETCH(int, instid);
        QFETCH(QString, inner);
        QFETCH(QString, instidText);
        QFETCH(QString, instidType);
        ReportMsgBase record;
        record.setInstid(instid);
        record.setInnerInstId(inner);
        const QString query = record.toQuery();
        // Including the next key in the search pins the end of the value. Without it, the row that
        // expects an empty id would match whatever id was rendered.
        QVERIFY2(query.contains(QStringLiteral("&instid=") + instidText + QStringLiteral("&utype=")),
                 qPrintable(query));
        QVERIFY2(query.contains(QStringLiteral("&instid_type=") + instidType + QStringLiteral("&category=")),
                 qPrintable(query));
    }

    void emptyRecordStillRendersEveryKey()
    {
        // Untouched text fields give empty values, and numbers give 0. The optional subopt is
        // absent, since it has no key when empty.
        KeyEventMsg record;
        QCOMPARE(record.toQuery(),
                 QStringLiteral("id=0&time=&guid=&uid=&os=&instid=&utype=&cv=&platform=&uname=&uphone=&osv=&uemail="
                                "&instid_type=0&category=&course_id=&lid=&lessonType=&opt=&extra=&sdk_type="));
    }

    void extraIsCutToThreeHundredCharactersThenEncodedOnce()
    {
        // The limit is applied in the setter, so extra() already returns the shortened text and
        // rendering works on that.
        KeyEventMsg record;
        record.setExtra(QString(400, QLatin1Char('a')));
        QCOMPARE(record.extra(), QString(300, QLatin1Char('a')));
        QVERIFY(record.toQuery().endsWith(QStringLiteral("&extra=") + QString(300, QLatin1Char('a')) +
                                          QStringLiteral("&sdk_type=")));

        // Cut before an encoding, so an already encoded-looking text is encoded once.
        record.setExtra(QString(299, QLatin1Char('b')) + QStringLiteral("%20 tail"));
        QVERIFY(record.toQuery().contains(QStringLiteral("&extra=") + QString(299, QLatin1Char('b')) +
                                          QStringLiteral("%25&sdk_type=")));

        // Never half a character: a pair that straddles the limit goes whole.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        // 299 letters plus two units make 301. A plain cut at 300 would leave the first half of
        // the pair, which is not valid text, so the result stops at 299.
        record.setExtra(QString(299, QLatin1Char('c')) + emoji);
        QCOMPARE(record.extra(), QString(299, QLatin1Char('c')));
    }

    void placeholdersInValuesStayAsTheyAre()
    {
        // Text such as %1 is a placeholder to QString::arg(). If the query were built by chained
        // arg() calls, a later call would replace markers inside values filled in earlier, so
        // module %2%1 has to arrive as %252%251.
        keyTipmsg record;
        record.setModule(QStringLiteral("%2%1"));
        record.setCode(QStringLiteral("%3"));
        record.setExtra(QStringLiteral("%1"));
        QVERIFY(record.toQuery().endsWith(
            QStringLiteral("&opt=&extra=%251&sdk_type=&app=window_client&module=%252%251&code=%253&status=0")));
        // The same check for a common field: the marker in guid stays a value, and uid after it
        // stays empty.
        ReportMsgBase base;
        base.setGuid(QStringLiteral("%2"));
        QVERIFY(base.toQuery().contains(QStringLiteral("&guid=%252&uid=&")));
    }

    void hostileValuesInEveryFieldReachTheServerWhole_data()
    {
        QTest::addColumn<int>("index");
        const auto cases = allFieldsCases();
        for (int i = 0; i < cases.size(); ++i) {
            QTest::newRow(cases.at(i).first) << i;
        }
    }

    // Ids, names and texts from peers may hold "&", "#", "=", "%" and spaces:
    // the server must read the same keys, in the same order, with the same values.
    void hostileValuesInEveryFieldReachTheServerWhole()
    {
        QFETCH(int, index);
        // Copied for the same reason as in the rendering test: the list does not outlive the
        // statement.
        const AllFieldsMaker make = allFieldsCases().at(index).second;
        const QString plain = QStringLiteral("v");
        // Holds both separators, a space, a fragment sign, a plus, a question mark and a non-ASCII
        // character. The %41 is there because it would decode to A if its percent sign were sent
        // unencoded.
        const QString hostile = QString::fromUtf8("a&b=c #d%41+e?中");
        const std::unique_ptr<ReportMsgBase> plainRecord = make(plain);
        // The expected list comes from the plain record, whose markers need no encoding, so it
        // gives the right keys and order without depending on how special characters are encoded.
        QList<QPair<QString, QString>> expected = QUrlQuery(plainRecord->toQuery()).queryItems(QUrl::FullyDecoded);
        for (auto &item : expected) {
            // Just the parameter added by addParam(v, v) has v as its key. Real keys such as cv
            // and mv are longer and do not match this exact comparison.
            if (item.first == plain) {
                item.first = hostile;
            }
            if (item.second == plain) {
                item.second = hostile;
            }
        }
        // The common keys number eighteen, so more than twenty shows that keys of the subclass
        // were parsed too and the comparison is not run on a cut-down list.
        QVERIFY(expected.size() > 20);

        // The fixture has to be in place before the report is sent, as it collects the request
        // that is examined below.
        ReportServerFixture fixture;
        QVERIFY(fixture.isReady());
        // The new record is handed over as a temporary, so the manager side owns it and the test
        // keeps no pointer to it.
        ReportManager::instance()->reportMessage(make(hostile), true);
        const QList<HttpFakeRequest> requests = fixture.takeRequests();
        QCOMPARE(requests.size(), 1);
        QList<QPair<QString, QString>> received = requests.first().query.queryItems(QUrl::FullyDecoded);
        // An unencoded ampersand would split a value into extra items and change this count. Equal
        // sizes also make the shared index in the loop valid.
        QCOMPARE(received.size(), expected.size());
        for (int i = 0; i < received.size(); ++i) {
            QCOMPARE(received.at(i).first, expected.at(i).first);
            if (received.at(i).first == QLatin1String("id") || received.at(i).first == QLatin1String("time")) {
                continue; // the queue's own stamps
            }
            QCOMPARE(received.at(i).second, expected.at(i).second);
        }
        // The value is skipped in the loop, but its length is fixed: a stamp in the form
        // 2024-03-01 09:15:02:000 has 23 characters.
        QCOMPARE(queryValue(requests.first(), QStringLiteral("time")).size(), 23);
    }

    // The common fields come from the machine, the current user and the class.
    void commonFieldsOfUserClassAndMachine()
    {
        // The inner institution id is given to the fixture as configuration. It is expected as
        // instid=77 as long as no class supplies an id of its own.
        ReportServerFixture fixture(QJsonObject{{QStringLiteral("innerInstId"), QStringLiteral("77")}});
        QVERIFY(fixture.isReady());
        ClientContext *context = ClientContext::instance();

        KeyEventMsg anonymous;
        fillKeyEventCommon(&anonymous);
        const QString query = anonymous.toQuery();
        // The start and the end of the query are checked apart because the value of osv lies
        // between them and depends on the machine. The version macro has to be a string literal,
        // since it is joined with the literals around it.
        QVERIFY2(query.startsWith(QStringLiteral("id=0&time=&guid=") + ReportServerFixture::fixtureGuid() +
                                  QStringLiteral("&uid=&os=linux&instid=77&utype=&cv=" LUMORA_VERSION_TEXT
                                                 "&platform=1&uname=&uphone=&osv=")),
                 qPrintable(query));
        QVERIFY2(query.endsWith(QStringLiteral("&uemail=&instid_type=0&category=&course_id=&lid=&lessonType="
                                               "&opt=&extra=&sdk_type=")),
                 qPrintable(query));
        QCOMPARE(anonymous.channel(), QStringLiteral("critical.gif"));

        context->setCurrentUser(QStringLiteral("{\"id\":\"u8\",\"name\":\"Han Mei\",\"type\":\"teacher\","
                                               "\"mobile\":\"+86 139\",\"l_email\":\"h&m@x.cn\"}"));
        // The stream service is set before there is a class, to show that this alone does not fill
        // sdk_type: the record below still ends with an empty one.
        StreamStateRegistry::instance()->setStreamService(QStringLiteral("zego"));
        KeyEventMsg beforeClass;
        fillKeyEventCommon(&beforeClass);
        QVERIFY(beforeClass.toQuery().contains(QStringLiteral("&uid=u8&")));
        QVERIFY(beforeClass.toQuery().endsWith(QStringLiteral("&sdk_type=")));

        // With a class present, its institution id 12 takes the place of the inner id 77 and gives
        // instid_type=1. The category text 1vsN is reported as 3, and sdk_type now becomes zego.
        context->setCurrentClass(QStringLiteral("{\"id\":\"L5\",\"category\":\"1vsN\",\"courseId\":\"c7\","
                                                "\"institutionId\":12,\"lessonType\":0}"));
        KeyEventMsg inClass;
        fillKeyEventCommon(&inClass);
        const QString classQuery = inClass.toQuery();
        QVERIFY2(classQuery.contains(QStringLiteral("&uid=u8&os=linux&instid=12&utype=teacher&")),
                 qPrintable(classQuery));
        QVERIFY2(classQuery.contains(QStringLiteral("&uname=Han%20Mei&uphone=%2B86%20139&osv=") + utility_osv() +
                                     QStringLiteral("&uemail=h%26m%40x.cn&instid_type=1&category=3")),
                 qPrintable(classQuery));
        // The expected lid is read from the current class, so the check is that the report uses
        // lessonId() and not the plain id L5 from the JSON.
        QVERIFY2(classQuery.endsWith(QStringLiteral("&lid=") + context->currentClass()->lessonId() +
                                     QStringLiteral("&lessonType=0&opt=&extra=&sdk_type=zego")),
                 qPrintable(classQuery));
        // The class and the user are held by shared instances and would outlast this function, so
        // they are cleared for whatever runs next.
        context->clearCurrentClass();
        UserManager::instance()->clear();
    }

private:
    static QString utility_osv();
};

// Works out the expected osv independently of the report code: the kernel version followed by _x64
// if the CPU architecture name contains 64, otherwise _x86. Kernel 6.1.0 on x86_64 gives
// 6.1.0_x64, the form used in fillBase().
QString TestReportRecords::utility_osv()
{
    const QString bits = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? QStringLiteral("_x64")
                                                                                          : QStringLiteral("_x86");
    return QSysInfo::kernelVersion() + bits;
}

// Defines main(), which creates the application object and runs the slots. The moc output is
// included after it because a class with Q_OBJECT declared in a source file needs its generated
// code in the same translation unit.
QTEST_MAIN(TestReportRecords)
#include "tst_reportrecords.moc"
