/*
 * Builds the client's reports and hands them on for sending. Each function ends in the same steps:
 * create a record for an operation, give up quietly if none could be made, fill it in and move it
 * to sendReport. Many are thin wrappers that fix a module, code or operation and pass the rest to
 * a more general function, with reportKeyTipExtraParam as the common end of those that carry
 * parameters. Some ask the rate filter first, with a key made from parts of the report; the others
 * send on every call, so limiting repeats is up to their callers.
 */
#include "report/reportcatalogue.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "foundation/systeminfomanager.h"
#include "report/frequencyfilter.h"
#include "report/reportfill.h"
#include "report/reportmsg.h"
#include "report/reportvocabulary.h"
#include "report/streamstateregistry.h"

#include <QUrl>

#include <memory>

namespace {

// True lets the report through. Without a filter instance the answer is false, so reports that
// depend on it are dropped rather than sent unchecked.
bool passesRateFilter(const QString &key)
{
    FrequencyFilter *filter = FrequencyFilter::instance();
    return filter && filter->filter(key);
}

QString currentService()
{
    return StreamStateRegistry::instance()->streamService();
}

// An empty service means "the one in use now". Functions that skip this helper send an empty
// service as it is.
QString givenOrCurrent(const QString &sdkType)
{
    return sdkType.isEmpty() ? currentService() : sdkType;
}

// No current class gives an empty text, which keeps it apart from a class whose status is 0 and
// gives "0".
QString currentClassStatus()
{
    const ClassEntry *entry = currentContextClass();
    return entry ? QString::number(entry->status()) : QString();
}

// Doesn't ask the rate filter itself; both callers do so before they get here.
void sendKeyTip(const QString &opt, const QString &module, const QString &code, const QString &extra,
                const QString &sdkType)
{
    auto record = newKeyEventRecord<keyTipmsg>(opt);
    if (!record) {
        return;
    }
    record->setModule(module);
    record->setCode(code);
    record->setSdkType(sdkType);
    record->setExtra(extra);
    sendReport(std::move(record));
}

// The fixed media and user events: status 0 and the stream service in use.
void reportFixedEvent(const QString &module, const QString &opt, const QString &code, const QString &subopt,
                      const ReportParams &params, const QString &extra)
{
    // No rate filter lies on this path, so two identical device or line changes give two reports.
    // The empty last argument is what selects the current service.
    reportKeyTipExtraParam(module, opt, code, subopt, params, extra, 0, QString());
}

} // namespace

void reportKeyTip(const QString &module, const QString &code, const QString &extra)
{
    // The key is the plain concatenation: module "a", code "40" and extra "x" give "a40x".
    // Changing details in the extra text, such as a counter, make each tip a new key and so get
    // round the limit on repeats.
    if (!passesRateFilter(module + code + extra)) {
        return;
    }
    sendKeyTip(ReportOpt::KeyTip, module, code, extra, currentService());
}

void reportErrorTip(const QString &module, const QString &code, const QString &extra, const QString &sdkType)
{
    // The same key as in reportKeyTip, without the operation or service: a tip and an error with
    // equal module, code and extra count as repeats of each other.
    if (!passesRateFilter(module + code + extra)) {
        return;
    }
    // The service goes out as given; an empty one isn't replaced by the current service.
    sendKeyTip(ReportOpt::Error, module, code, extra, sdkType);
}

void reportMediaError(const QString &code, const QString &extra, const QString &sdkType, const QString &origCode)
{
    // The service and the original code aren't part of the key, so errors that differ in these
    // alone count as repeats. A caller that needs them told apart has to put the difference into
    // the extra text.
    if (!passesRateFilter(QStringLiteral("media-") + code + extra)) {
        return;
    }
    auto record = newKeyEventRecord<mediaTipmsg>(ReportOpt::Error);
    if (!record) {
        return;
    }
    record->setModule(ReportModule::Media);
    record->setCode(code);
    record->setSdkType(sdkType);
    record->setOrigCode(origCode);
    record->setExtra(extra);
    sendReport(std::move(record));
}

void reportTip(const QString &module, const QString &code, const QString &extra)
{
    reportKeyTip(module, code, extra);
}

void reportCommonKeyTip(const QString &extra)
{
    // The code is fixed, so for the rate filter these tips differ by their extra text alone.
    reportTip(ReportModule::Common, QStringLiteral("40"), extra);
}

void reportReplayTip(const QString &extra, const QString &code)
{
    // An empty code falls back to "2008" before the rate filter key is built, so leaving it out
    // and passing "2008" are the same tip.
    reportTip(ReportModule::Replay, code.isEmpty() ? QStringLiteral("2008") : code, extra);
}

void reportModuleError(const QString &module, const QString &code, const QString &extra, const QString &sdkType)
{
    reportErrorTip(module, code, extra, sdkType);
}

void reportReplayError(const QString &extra, const QString &code)
{
    // Falls back to "2001" for an empty code. The empty service is sent as such, since
    // reportErrorTip doesn't fill it in.
    reportModuleError(ReportModule::Replay, code.isEmpty() ? QStringLiteral("2001") : code, extra, QString());
}

// The common end of the reports with parameters. It asks no rate filter: reportMediaEventStatus
// does that before it calls, while the recording reports rely on their own state. A filter added
// here would check media events twice and could swallow reports that callers expect to be sent on
// each call.
void reportKeyTipExtraParam(const QString &module, const QString &opt, const QString &code, const QString &subopt,
                            const ReportParams &params, const QString &extra, int status, const QString &sdkType)
{
    auto record = newKeyEventRecord<keyTipExtraParamMsg>(opt);
    if (!record) {
        return;
    }
    record->setModule(module);
    record->setCode(code);
    record->setSubopt(subopt);
    record->setParams(params);
    record->setExtra(extra);
    record->setStatus(status);
    // Resolved at the moment of sending, so a report made after a switch of service carries the
    // new one.
    record->setSdkType(givenOrCurrent(sdkType));
    sendReport(std::move(record));
}

void reportKeyTipWithParams(const QString &module, const QString &code, const QString &subopt,
                            const ReportParams &params, int status, const QString &extra, const QString &sdkType)
{
    reportKeyTipExtraParam(module, ReportOpt::KeyTip, code, subopt, params, extra, status, sdkType);
}

// Takes subopt before code, while reportKeyTipWithParams takes code before subopt. Both are
// strings, so a mix-up compiles without a warning.
void reportKeyTipParams(const QString &module, const QString &subopt, const QString &code, int status,
                        const QString &extra)
{
    reportKeyTipWithParams(module, code, subopt, ReportParams(), status, extra, QString());
}

// Here the status comes last, after the service; in reportKeyTipWithParams it comes before the
// extra text. An empty service becomes the current one, unlike in reportErrorTip.
void reportErrorEvent(const QString &module, const QString &code, const QString &subopt, const ReportParams &params,
                      const QString &extra, const QString &sdkType, int status)
{
    reportKeyTipExtraParam(module, ReportOpt::Error, code, subopt, params, extra, status, sdkType);
}

// Has no service parameter: the operation is reported under the service in use.
void reportUserOperation(const QString &module, const QString &code, const QString &subopt, const ReportParams &params,
                         const QString &extra, int status)
{
    reportKeyTipExtraParam(module, ReportOpt::Useropt, code, subopt, params, extra, status, QString());
}

void reportMediaEventStatus(const QString &code, const QString &subopt, const ReportParams &params, int status,
                            const QString &sdkType, const QString &extra)
{
    // Code, parameters and status aren't in the key, so two events that differ only there count as
    // repeats. That is why the state holders put the stream id or error code into the extra text:
    // "play_s1" and "play_s2" are judged apart. An empty service enters the key as empty; it is
    // resolved later.
    if (!passesRateFilter(ReportOpt::AvEvent + subopt + sdkType + extra)) {
        return;
    }
    reportKeyTipExtraParam(ReportModule::Media, ReportOpt::AvEvent, code, subopt, params, extra, status, sdkType);
}

// The form with status 0. The rate filter is asked once, in the function it calls.
void reportMediaEvent(const QString &code, const QString &subopt, const ReportParams &params, const QString &sdkType,
                      const QString &extra)
{
    reportMediaEventStatus(code, subopt, params, 0, sdkType, extra);
}

void reportDeviceChanged(int deviceType, const QString &deviceName, int foreState, int newState)
{
    const ReportParams params{{QStringLiteral("device_type"), QString::number(deviceType)},
                              {QStringLiteral("device_name"), deviceName},
                              {QStringLiteral("fore_state"), QString::number(foreState)},
                              {QStringLiteral("new_state"), QString::number(newState)}};
    // Repeats the parameters as one readable line: type 1, name "Mic", state 0 to 2 gives
    // "name:Mic,type:1,fore:0,new:2".
    const QString extra = QStringLiteral("name:") + deviceName + QStringLiteral(",type:") +
                          QString::number(deviceType) + QStringLiteral(",fore:") + QString::number(foreState) +
                          QStringLiteral(",new:") + QString::number(newState);
    reportFixedEvent(ReportModule::Media, ReportOpt::KeyTip, QStringLiteral("1004"), ReportOpt::DeviceChanged, params,
                     extra);
}

void reportLiveChangeLine(const QString &fromLine, const QString &toLine)
{
    const ReportParams params{{QStringLiteral("fromline"), fromLine}, {QStringLiteral("toline"), toLine}};
    reportFixedEvent(ReportModule::Media, ReportOpt::Useropt, QStringLiteral("1005"), ReportOpt::LiveChangeLine, params,
                     fromLine + QLatin1Char('-') + toLine);
}

// The lines go into both the parameters and the extra text, the two URLs into the parameters
// alone.
void reportReplayChangeLine(const QString &fromLine, const QString &toLine, const QString &fromUrl,
                            const QString &toUrl)
{
    const ReportParams params{{QStringLiteral("fromline"), fromLine},
                              {QStringLiteral("toline"), toLine},
                              {QStringLiteral("fromurl"), fromUrl},
                              {QStringLiteral("tourl"), toUrl}};
    reportFixedEvent(ReportModule::Replay, ReportOpt::Useropt, QStringLiteral("2007"), ReportOpt::ReplayChangeLine,
                     params, fromLine + QLatin1Char('-') + toLine);
}

// Takes line numbers where the changes made by the user take texts; a change from 1 to 2 has the
// extra "1-2". The cause is found in the parameters only.
void reportAutoChangeLine(int fromLine, int toLine, const QString &cause)
{
    const ReportParams params{{QStringLiteral("fromline"), QString::number(fromLine)},
                              {QStringLiteral("toline"), QString::number(toLine)},
                              {QStringLiteral("cause"), cause}};
    reportFixedEvent(ReportModule::Media, ReportOpt::AvEvent, QStringLiteral("1025"), ReportOpt::Autochangeline, params,
                     QString::number(fromLine) + QLatin1Char('-') + QString::number(toLine));
}

void reportInlinePageChange(const QString &fromUrl, const QString &toUrl)
{
    // Only the host names are reported; paths and queries stay out. A text without a host, such as
    // a relative path, gives an empty name, and a move within one host shows the same name twice.
    const QString fromHost = QUrl(fromUrl).host();
    const QString toHost = QUrl(toUrl).host();
    const ReportParams params{{QStringLiteral("from_url"), fromHost}, {QStringLiteral("to_url"), toHost}};
    reportFixedEvent(ReportModule::Media, ReportOpt::AvEvent, QStringLiteral("1035"), ReportOpt::InlinePageChange,
                     params, QStringLiteral("fromUrl:") + fromHost + QStringLiteral(",toUrl:") + toHost);
}

// Parameter values are texts, so the flag is spelled "true" or "false" and the numbers are
// converted. The extra text holds just the device name; both results have to be read from the
// parameters.
void reportDeviceTest(int deviceType, const QString &deviceId, const QString &deviceName, bool inClassroom,
                      int testResult, int sdkResult)
{
    const ReportParams params{
        {QStringLiteral("device_type"), QString::number(deviceType)},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("device_name"), deviceName},
        {QStringLiteral("in_classroom"), inClassroom ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("test_result"), QString::number(testResult)},
        {QStringLiteral("sdk_result"), QString::number(sdkResult)}};
    reportFixedEvent(ReportModule::Media, ReportOpt::Useropt, QStringLiteral("1008"), ReportOpt::DeviceTest, params,
                     QStringLiteral("name:") + deviceName);
}

void reportAVEvent(const QString &opt, const QString &code, const QString &subopt, const QString &sdkType,
                   const QString &extra)
{
    // Built like the key in reportMediaEventStatus. With the AvEvent operation, an event sent
    // through either function counts as a repeat of an equal one sent through the other. The code
    // isn't part of it.
    if (!passesRateFilter(opt + subopt + sdkType + extra)) {
        return;
    }
    auto record = newKeyEventRecord<AVEventMsg>(opt);
    if (!record) {
        return;
    }
    record->setCode(code);
    record->setSubopt(subopt);
    record->setSdkType(givenOrCurrent(sdkType));
    record->setExtra(extra);
    sendReport(std::move(record));
}

void reportAVEventRet(const QString &opt, const QString &code, const QString &subopt, int status, const QString &extra,
                      const QString &sdkType)
{
    // Neither status nor service is in the key: a failure that follows a success with the same
    // operation, subopt and extra counts as a repeat. Callers that need both reported should make
    // the extra texts differ.
    if (!passesRateFilter(opt + subopt + extra)) {
        return;
    }
    auto record = newKeyEventRecord<AVEventRetMsg>(opt);
    if (!record) {
        return;
    }
    record->setCode(code);
    record->setSubopt(subopt);
    record->setStatus(status);
    record->setSdkType(givenOrCurrent(sdkType));
    record->setExtra(extra);
    sendReport(std::move(record));
}

// Sent on each call, as are the other channel reports: none of them asks the rate filter, so a
// reconnect loop shows up in full.
void reportChannelJoin(int mode)
{
    auto record = newKeyEventRecord<ChannelJoinMsg>(ReportOpt::ChannelJoin);
    if (!record) {
        return;
    }
    record->setMode(mode);
    sendReport(std::move(record));
}

// Carries the same mode as the request in reportChannelJoin, so the two can be matched. Both
// durations are measured by the caller and sent unchanged.
void reportChannelJoinRet(int mode, int status, int duration, int connDuration, const QString &extra)
{
    auto record = newKeyEventRecord<ChannelJoinRetMsg>(ReportOpt::ChannelJoinRet);
    if (!record) {
        return;
    }
    record->setMode(mode);
    record->setStatus(status);
    record->setDuration(duration);
    record->setConnDuration(connDuration);
    record->setExtra(extra);
    sendReport(std::move(record));
}

void reportChannelDisconnect()
{
    // The operation says it all; with no field to fill in, the record goes straight on.
    sendReport(newKeyEventRecord<KeyEventMsg>(ReportOpt::ChannelDisconnect));
}

void reportChannelResend(int count, int uccount, int cachecount)
{
    auto record = newKeyEventRecord<ChannelResendMsg>(ReportOpt::ChannelResend);
    if (!record) {
        return;
    }
    record->setCount(count);
    record->setUcCount(uccount);
    record->setCacheCount(cachecount);
    sendReport(std::move(record));
}

void reportChannelMsgRecv(const QString &subopt, const QString &data, const QString &extra)
{
    // Small classes send no reports of received messages. The check comes first, so no record is
    // built for them.
    if (StreamStateRegistry::instance()->isSmallClassType()) {
        return;
    }
    auto record = newKeyEventRecord<ChannelRecvKeyMsg>(ReportOpt::MsgRecv);
    if (!record) {
        return;
    }
    record->setRecvSubopt(subopt);
    record->setData(data);
    record->setExtra(extra);
    sendReport(std::move(record));
}

void reportJoinClassroom(const QString &extra)
{
    auto record = newKeyEventRecord<JoinclassroomMsg>(ReportOpt::Join);
    if (!record) {
        return;
    }
    record->setExtra(extra);
    record->setInClassroom(currentClassStatus());
    sendReport(std::move(record));
    // A new join starts these two flags afresh, so that a finding can be reported again for this
    // class. They are cleared after the record is sent; if no record could be made, they keep
    // their values.
    StreamStateRegistry *registry = StreamStateRegistry::instance();
    registry->setObsRecorderFoundReported(false);
    registry->setVmRecorderFoundReported(false);
}

// The class status is read anew here and may differ from the one sent with the request. The
// recorder flags are left alone: they belong to the request.
void reportJoinClassroomRet(int status, const QString &extra)
{
    auto record = newKeyEventRecord<JoinclassroomRetMsg>(ReportOpt::JoinRet);
    if (!record) {
        return;
    }
    record->setStatus(status);
    record->setExtra(extra);
    record->setInClassroom(currentClassStatus());
    sendReport(std::move(record));
}

void reportLeaveClassroom(const QString &extra)
{
    auto record = newKeyEventRecord<LeaveclassroomMsg>(ReportOpt::Leave);
    if (!record) {
        return;
    }
    record->setExtra(extra);
    // Read at the moment of the call, so report the leave while the class is still the current
    // one; afterwards this field is empty.
    record->setInClassroom(currentClassStatus());
    sendReport(std::move(record));
}

void reportClassOperate(bool isStart, const QString &extra)
{
    // Start and end share one record type and differ by operation only. The matching results come
    // from reportClassOperateRet, which picks its operation by the same flag.
    auto record = newKeyEventRecord<KeyEventMsg>(isStart ? ReportOpt::StartClass : ReportOpt::EndClass);
    if (!record) {
        return;
    }
    record->setExtra(extra);
    sendReport(std::move(record));
}

void reportClassOperateRet(bool isStart, int status, const QString &extra)
{
    auto record = newKeyEventRecord<ClassOperateRetMsg>(isStart ? ReportOpt::StartClassRet : ReportOpt::EndClassRet);
    if (!record) {
        return;
    }
    record->setStatus(status);
    record->setExtra(extra);
    sendReport(std::move(record));
}

// The caller chooses the operation as well as the subopt. The server's URL travels in the extra
// field.
void reportRecordServerChanged(const QString &opt, const QString &subopt, const QString &url, int status)
{
    auto record = newKeyEventRecord<KeyEventRetMsg>(opt);
    if (!record) {
        return;
    }
    record->setSubopt(subopt);
    record->setStatus(status);
    record->setExtra(url);
    sendReport(std::move(record));
}

void reportCommonMessage(const QString &category, const QString &text)
{
    reportCommonTip(category, text);
}

void reportCommonTip(const QString &category, const QString &text)
{
    // The key is the text alone: the same text under two categories counts as a repeat. Texts
    // should therefore name their source, as the play status messages do with service, status and
    // stream id.
    if (!passesRateFilter(text)) {
        return;
    }
    sendReport(newCommonTextRecord(category, text));
}

// Sends the same kind of record as reportCommonTip but without the rate filter, so the caller has
// to keep the number of calls down.
void sendCommonTipMsg(const QString &itype, const QString &text)
{
    sendReport(newCommonTextRecord(itype, text));
}

void reportDeviceInfo()
{
    SystemInfoManager *info = SystemInfoManager::instance();
    // Needs a user as well as the system information; before a login nothing is sent, and no
    // record is built.
    if (!currentContextUser() || !info) {
        return;
    }
    auto record = newReportRecord<DeviceInfoMsg>(QStringLiteral("device.gif"));
    if (!record) {
        return;
    }
    record->setCpu(info->cpuName());
    record->setMem(info->totalMemoryMB());
    record->setRes(info->getResolutionRatio());
    sendReport(std::move(record));
}

// Unlike reportDeviceInfo, this works without a user: the name and phone fields are then simply
// not set.
void reportMediaDeviceInfo()
{
    SystemInfoManager *info = SystemInfoManager::instance();
    if (!info) {
        return;
    }
    auto record = newReportRecord<MediaDeviceInfoMsg>(QStringLiteral("mediaDevice.gif"));
    if (!record) {
        return;
    }
    record->setCam(info->cameraName());
    record->setMic(info->microphoneName());
    record->setSk(info->speakerName());
    record->setNet(0);
    if (const User *user = currentContextUser()) {
        record->setUname(user->name());
        record->setUphone(user->mobile());
    }
    record->setCpu(info->cpuName());
    int totalMB = 0;
    int availableMB = 0;
    // Fills both numbers through its reference arguments. Only the total is reported; the
    // available amount is there because the call asks for it.
    info->memoryStatus(totalMB, availableMB);
    record->setMem(totalMB);
    record->setSdkType(currentService());
    sendReport(std::move(record));
}
