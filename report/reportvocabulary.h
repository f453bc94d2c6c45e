/*
 * Defines the texts that report records carry as module, stream service and option, one constant
 * per text, grouped in three namespaces. Report functions pass a constant, such as
 * ReportOpt::TuyaJoin handed to newKeyEventRecord, in place of a literal typed at the call. The
 * constants are C++17 inline variables, so the sources that include the header share one QString
 * object per name instead of each holding its own. There is no call order to keep; what has to
 * stay fixed is the exact text, with its case and underscores.
 */
#pragma once

#include <QString>

// The shared words of report records: module names, stream service names and
// option names. The texts are what the report server files events under.
namespace ReportModule {
// QStringLiteral lays the characters out at compile time, so building these constants and copying
// them into records allocates no heap memory; a copy shares the same data until it is modified.
inline const QString Common = QStringLiteral("common");
inline const QString Media = QStringLiteral("media");
inline const QString Channel = QStringLiteral("channel");
inline const QString Scribble = QStringLiteral("scribble");
inline const QString Doc = QStringLiteral("doc");
inline const QString Replay = QStringLiteral("replay");
} // namespace ReportModule

namespace ReportSdk {
// A service name given to StreamStateRegistry::playHolder or publishHolder becomes the front of
// the holder's key: "zego" with stream "42" is kept under "zego_42". Two spellings of one service
// would therefore get two separate holders.
inline const QString Vm = QStringLiteral("vm");
inline const QString Zego = QStringLiteral("zego");
inline const QString Agora = QStringLiteral("agora");
inline const QString Rtc = QStringLiteral("rtc");
} // namespace ReportSdk

namespace ReportOpt {
// The suffix "_ret" marks the result of the action named before it, so "join" goes with
// "join_ret". Not every action has such a partner: "leave" has none.
inline const QString Join = QStringLiteral("join");
inline const QString Leave = QStringLiteral("leave");
inline const QString JoinRet = QStringLiteral("join_ret");
// The prefix keeps these apart from the plain "join" and "leave" above; they are separate events
// and not interchangeable.
inline const QString ChannelJoin = QStringLiteral("channel_join");
inline const QString ChannelLeave = QStringLiteral("channel_leave");
inline const QString ChannelJoinRet = QStringLiteral("channel_join_ret");
inline const QString ChannelDisconnect = QStringLiteral("channel_disconnect");
inline const QString ChannelResend = QStringLiteral("channel_resend");
// The scribble room reports under these texts and not under "scribble_" ones: entering sends
// TuyaJoin, its result TuyaJoinRet, leaving TuyaLeave, and a lost or restored connection
// TuyaDisconnect or TuyaReconnect. Follow both prefixes when tracing whiteboard events.
inline const QString TuyaJoin = QStringLiteral("tuya_join");
inline const QString TuyaJoinRet = QStringLiteral("tuya_join_ret");
inline const QString TuyaLeave = QStringLiteral("tuya_leave");
inline const QString TuyaDisconnect = QStringLiteral("tuya_disconnect");
inline const QString TuyaReconnect = QStringLiteral("tuya_reconnect");
inline const QString StartClass = QStringLiteral("start_class");
inline const QString EndClass = QStringLiteral("end_class");
inline const QString StartClassRet = QStringLiteral("start_class_ret");
inline const QString EndClassRet = QStringLiteral("end_class_ret");
inline const QString OpenDoc = QStringLiteral("open_doc");
inline const QString OpenDocRet = QStringLiteral("open_doc_ret");
inline const QString OpenDocRecv = QStringLiteral("open_doc_recv");
inline const QString UploadDocRet = QStringLiteral("upload_doc_ret");
inline const QString OpenOfflineDoc = QStringLiteral("open_offline_doc");
// The authorize flag of reportScribbleAuth and reportScribbleAuthRet picks among these four: true
// gives "scribble_auth" and "scribble_auth_ret", false gives "scribble_unauth" and
// "scribble_unauth_ret".
inline const QString ScribbleAuth = QStringLiteral("scribble_auth");
inline const QString ScribbleUnauth = QStringLiteral("scribble_unauth");
inline const QString ScribbleAuthRet = QStringLiteral("scribble_auth_ret");
inline const QString ScribbleUnauthRet = QStringLiteral("scribble_unauth_ret");
// These two tell the local user's own state, sent by reportScribbleAuthorized, and are not answers
// to the requests above.
inline const QString ScribbleAuthorized = QStringLiteral("scribble_authorized");
inline const QString ScribbleUnauthorized = QStringLiteral("scribble_unauthorized");
inline const QString ScribbleAllAuthorize = QStringLiteral("scribble_all_authorize");
inline const QString ScribbleSigleAuthorize = QStringLiteral("scribble_sigle_authorize");
inline const QString MsgRecv = QStringLiteral("msg_recv");
inline const QString FatalErrorHappen = QStringLiteral("fatal_error_happen");
inline const QString Error = QStringLiteral("error");
inline const QString KeyTip = QStringLiteral("key_tip");
inline const QString Useropt = QStringLiteral("useropt");
inline const QString AvInit = QStringLiteral("av_init");
inline const QString AvInitRet = QStringLiteral("av_init_ret");
inline const QString AvJoin = QStringLiteral("av_join");
// StreamEventReporter sends this for a reconnect too, marked "rejoin", so an "av_join_ret" record
// need not follow an "av_join".
inline const QString AvJoinRet = QStringLiteral("av_join_ret");
inline const QString AvDisconnect = QStringLiteral("av_disconnect");
inline const QString AvEvent = QStringLiteral("av_event");
inline const QString StartRecord = QStringLiteral("start_record");
inline const QString StartRecordRet = QStringLiteral("start_record_ret");
inline const QString RecordStopped = QStringLiteral("record_stopped");
inline const QString RecordServerChanged = QStringLiteral("record_server_changed");
// The download, launch and engine texts are written with a triple s, the gotopage texts below with
// a double s. The constant names follow their texts, and both must be kept letter for letter
// because events are filed by them.
inline const QString KestrelClassswareDownload = QStringLiteral("kestrel_classsware_download");
inline const QString KestrelClassswareDownloadRet = QStringLiteral("kestrel_classsware_download_ret");
inline const QString KestrelClassswareLaunch = QStringLiteral("kestrel_classsware_launch");
inline const QString KestrelClassswareLaunchRet = QStringLiteral("kestrel_classsware_launch_ret");
inline const QString KestrelClassswareEngine = QStringLiteral("kestrel_classsware_engine");
inline const QString KestrelClassswareEngineRet = QStringLiteral("kestrel_classsware_engine_ret");
inline const QString KestrelClasswareGotopage = QStringLiteral("kestrel_classware_gotopage");
inline const QString KestrelClasswareGotopageRet = QStringLiteral("kestrel_classware_gotopage_ret");
inline const QString KestrelReward = QStringLiteral("kestrel_reward");
inline const QString KestrelRewardRet = QStringLiteral("kestrel_reward_ret");
inline const QString BlackboardOpen = QStringLiteral("blackboard_open");
inline const QString BlackboardDistribute = QStringLiteral("blackboard_distribute");
inline const QString BlackboardPause = QStringLiteral("blackboard_pause");
inline const QString BlackboardResumedistribute = QStringLiteral("blackboard_resumedistribute");
inline const QString BlackboardClose = QStringLiteral("blackboard_close");
// The only text here with a capital letter. QString compares case-sensitively, so
// "blackboard_uploadimage" would not match it.
inline const QString BlackboardUploadImage = QStringLiteral("blackboard_uploadImage");
inline const QString Onstage = QStringLiteral("onstage");
inline const QString Offstage = QStringLiteral("offstage");
inline const QString Info = QStringLiteral("info");
// Startclass, Endclass and Opendoc differ from StartClass, EndClass and OpenDoc above by the case
// of one letter, and their texts by an underscore: "startclass" against "start_class". A wrong
// pick still compiles and files the event under the other name.
inline const QString Startclass = QStringLiteral("startclass");
inline const QString Endclass = QStringLiteral("endclass");
inline const QString Addstream = QStringLiteral("addstream");
inline const QString Removestream = QStringLiteral("removestream");
inline const QString Zegopublish = QStringLiteral("zegopublish");
inline const QString Changestream = QStringLiteral("changestream");
inline const QString Enablescribble = QStringLiteral("enablescribble");
inline const QString Opendoc = QStringLiteral("opendoc");
inline const QString Authorize = QStringLiteral("authorize");
// The request puts the verb first and its counterpart puts it last: "start_play" goes with
// "on_play_start", "stop_publish" with "on_publish_stop".
inline const QString StartPlay = QStringLiteral("start_play");
inline const QString OnPlayStart = QStringLiteral("on_play_start");
inline const QString StopPlay = QStringLiteral("stop_play");
inline const QString OnPlayStop = QStringLiteral("on_play_stop");
inline const QString StartPublish = QStringLiteral("start_publish");
inline const QString OnPublishStart = QStringLiteral("on_publish_start");
inline const QString StopPublish = QStringLiteral("stop_publish");
inline const QString OnPublishStop = QStringLiteral("on_publish_stop");
inline const QString Buffernull = QStringLiteral("buffernull");
inline const QString Bufferplay = QStringLiteral("bufferplay");
inline const QString OnPlayStatus = QStringLiteral("on_play_status");
inline const QString OnPublishStatus = QStringLiteral("on_publish_status");
inline const QString SystemSuspend = QStringLiteral("system_suspend");
inline const QString SystemResume = QStringLiteral("system_resume");
inline const QString DeviceChanged = QStringLiteral("device_changed");
// "live_change_line", "replay_change_line" and "autochangeline" are three distinct events, the
// last one written without underscores.
inline const QString LiveChangeLine = QStringLiteral("live_change_line");
inline const QString ReplayChangeLine = QStringLiteral("replay_change_line");
inline const QString DeviceTest = QStringLiteral("device_test");
inline const QString Speaktime = QStringLiteral("speaktime");
inline const QString Autochangeline = QStringLiteral("autochangeline");
inline const QString InlinePageChange = QStringLiteral("inline_page_change");
} // namespace ReportOpt
