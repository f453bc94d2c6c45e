#pragma once

#include <QMap>
#include <QString>

// The report operations through which every part of the client reports its
// events. Each builds one record, applies the report rate filter where noted,
// and hands the record to the report queue (ReportManager). They are fire and
// forget: a refused rate key or a missing queue means nothing is sent. GUI
// thread only.
//
// Texts are passed raw: the records percent-encode free text (extra texts,
// names, URLs, parameter values) once when they are rendered.
//
// An sdkType argument names the stream service ("agora", "zego", "rtc", "vm").
// "given-or-current": an empty one means the service in use.

using ReportParams = QMap<QString, QString>;

// Key tips (opt "key_tip"), rate key module + code + extra; sdk_type is the
// service in use.
void reportKeyTip(const QString &module, const QString &code, const QString &extra);
// Error tips (opt "error"), rate key module + code + extra; sdk_type exactly as given.
void reportErrorTip(const QString &module, const QString &code, const QString &extra, const QString &sdkType);
// Media errors (module "media", opt "error"), rate key "media-" + code + extra.
void reportMediaError(const QString &code, const QString &extra, const QString &sdkType, const QString &origCode);

void reportTip(const QString &module, const QString &code, const QString &extra);
// Module "common", code "40".
void reportCommonKeyTip(const QString &extra);
// Module "replay", code "2008" when empty.
void reportReplayTip(const QString &extra, const QString &code = QString());
void reportModuleError(const QString &module, const QString &code, const QString &extra, const QString &sdkType);
// Module "replay", code "2001" when empty, no stream service.
void reportReplayError(const QString &extra, const QString &code = QString());

// Key tips with parameters (no rate check); sdk_type given-or-current.
void reportKeyTipExtraParam(const QString &module, const QString &opt, const QString &code, const QString &subopt,
                            const ReportParams &params, const QString &extra, int status, const QString &sdkType);
void reportKeyTipWithParams(const QString &module, const QString &code, const QString &subopt,
                            const ReportParams &params, int status, const QString &extra, const QString &sdkType);
void reportKeyTipParams(const QString &module, const QString &subopt, const QString &code, int status,
                        const QString &extra);
void reportErrorEvent(const QString &module, const QString &code, const QString &subopt, const ReportParams &params,
                      const QString &extra, const QString &sdkType, int status);
void reportUserOperation(const QString &module, const QString &code, const QString &subopt, const ReportParams &params,
                         const QString &extra, int status);

// Media events (opt "av_event", module "media"), rate key "av_event" + subopt +
// sdkType + extra; sdk_type given-or-current.
void reportMediaEvent(const QString &code, const QString &subopt, const ReportParams &params, const QString &sdkType,
                      const QString &extra);
void reportMediaEventStatus(const QString &code, const QString &subopt, const ReportParams &params, int status,
                            const QString &sdkType, const QString &extra);

// Fixed media and user events (no rate check; sdk_type the service in use).
void reportDeviceChanged(int deviceType, const QString &deviceName, int foreState, int newState);
void reportLiveChangeLine(const QString &fromLine, const QString &toLine);
void reportReplayChangeLine(const QString &fromLine, const QString &toLine, const QString &fromUrl,
                            const QString &toUrl);
void reportAutoChangeLine(int fromLine, int toLine, const QString &cause);
// Reports the host parts of the two page addresses.
void reportInlinePageChange(const QString &fromUrl, const QString &toUrl);
void reportDeviceTest(int deviceType, const QString &deviceId, const QString &deviceName, bool inClassroom,
                      int testResult, int sdkResult);

// Audio and video events; rate keys opt + subopt + sdkType + extra and
// opt + subopt + extra.
void reportAVEvent(const QString &opt, const QString &code, const QString &subopt, const QString &sdkType,
                   const QString &extra);
void reportAVEventRet(const QString &opt, const QString &code, const QString &subopt, int status, const QString &extra,
                      const QString &sdkType);

// Channel and classroom events (no rate check).
void reportChannelJoin(int mode);
void reportChannelJoinRet(int mode, int status, int duration, int connDuration, const QString &extra);
void reportChannelDisconnect();
void reportChannelResend(int count, int uccount, int cachecount);
// Skipped in the class types of StreamStateRegistry::isSmallClassType.
void reportChannelMsgRecv(const QString &subopt, const QString &data, const QString &extra);
// Also lets the recording adapters report their recorder programs again.
void reportJoinClassroom(const QString &extra);
void reportJoinClassroomRet(int status, const QString &extra);
void reportLeaveClassroom(const QString &extra);
void reportClassOperate(bool isStart, const QString &extra);
void reportClassOperateRet(bool isStart, int status, const QString &extra);
void reportRecordServerChanged(const QString &opt, const QString &subopt, const QString &url, int status);

// Common texts on "common.gif": itype is the category ("media", "MainWindow"...).
void reportCommonMessage(const QString &category, const QString &text);
void reportCommonTip(const QString &category, const QString &text); // rate key text
void sendCommonTipMsg(const QString &itype, const QString &text);   // no rate check

// The machine: after login ("device.gif", only with a current user) and
// after entering the stream room ("mediaDevice.gif").
void reportDeviceInfo();
void reportMediaDeviceInfo();
