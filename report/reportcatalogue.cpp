#include "report/reportcatalogue.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/user.h"
#include "foundation/systeminfomanager.h"
#include "report/frequencyfilter.h"
#include "report/reportfill.h"
#include "report/reportmanager.h"
#include "report/reportmsg.h"
#include "report/reportvocabulary.h"
#include "report/streamstateregistry.h"

#include <QUrl>

#include <memory>

namespace {

const QString WindowClient = QStringLiteral("window_client");

bool passesRateFilter(const QString &key)
{
    FrequencyFilter *filter = FrequencyFilter::instance();
    return filter && filter->filter(key);
}

QString currentService()
{
    return StreamStateRegistry::instance()->streamService();
}

QString givenOrCurrent(const QString &sdkType)
{
    return sdkType.isEmpty() ? currentService() : sdkType;
}

// A KeyEventMsg-based record filled with the common fields; null when the
// queue is missing.
template<typename T> std::unique_ptr<T> newKeyEvent()
{
    if (!ReportManager::instance()) {
        return nullptr;
    }
    auto record = std::make_unique<T>();
    fillKeyEventCommon(record.get());
    return record;
}

template<typename T> void send(std::unique_ptr<T> record)
{
    ReportManager *manager = ReportManager::instance();
    if (record && manager) {
        manager->reportMessage(std::move(record), true);
    }
}

QString currentClassStatus()
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    return entry ? QString::number(entry->status()) : QString();
}

const User *currentUser()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->currentUser() : nullptr;
}

void sendKeyTip(const QString &opt, const QString &module, const QString &code, const QString &extra,
                const QString &sdkType)
{
    auto record = newKeyEvent<keyTipmsg>();
    if (!record) {
        return;
    }
    record->setOpt(opt);
    record->setModule(module);
    record->setCode(code);
    record->setSdkType(sdkType);
    record->setExtra(extra);
    send(std::move(record));
}

void sendFixedParamEvent(const QString &opt, const QString &subopt, const QString &module, const QString &code,
                         const ReportParams &params, const QString &extra)
{
    auto record = newKeyEvent<keyTipExtraParamMsg>();
    if (!record) {
        return;
    }
    record->setOpt(opt);
    record->setSubopt(subopt);
    record->setModule(module);
    record->setCode(code);
    record->setParams(params);
    record->setSdkType(currentService());
    record->setExtra(extra);
    send(std::move(record));
}

void sendCommonText(const QString &itype, const QString &text)
{
    if (!ReportManager::instance()) {
        return;
    }
    auto record = std::make_unique<commonTipmsg>();
    fillReportCommonFields(record.get());
    record->setChannel(QStringLiteral("common.gif"));
    record->setItype(itype);
    record->setExtra(text);
    send(std::move(record));
}

} // namespace

void reportKeyTip(const QString &module, const QString &code, const QString &extra)
{
    if (!passesRateFilter(module + code + extra)) {
        return;
    }
    sendKeyTip(ReportOpt::KeyTip, module, code, extra, currentService());
}

void reportErrorTip(const QString &module, const QString &code, const QString &extra, const QString &sdkType)
{
    if (!passesRateFilter(module + code + extra)) {
        return;
    }
    sendKeyTip(ReportOpt::Error, module, code, extra, sdkType);
}

void reportMediaError(const QString &code, const QString &extra, const QString &sdkType, const QString &origCode)
{
    if (!passesRateFilter(QStringLiteral("media-") + code + extra)) {
        return;
    }
    auto record = newKeyEvent<mediaTipmsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::Error);
    record->setModule(ReportModule::Media);
    record->setCode(code);
    record->setSdkType(sdkType);
    record->setOrigCode(origCode);
    record->setExtra(extra);
    send(std::move(record));
}

void reportTip(const QString &module, const QString &code, const QString &extra)
{
    reportKeyTip(module, code, extra);
}

void reportCommonKeyTip(const QString &extra)
{
    reportTip(ReportModule::Common, QStringLiteral("40"), extra);
}

void reportReplayTip(const QString &extra, const QString &code)
{
    reportTip(ReportModule::Replay, code.isEmpty() ? QStringLiteral("2008") : code, extra);
}

void reportModuleError(const QString &module, const QString &code, const QString &extra, const QString &sdkType)
{
    reportErrorTip(module, code, extra, sdkType);
}

void reportReplayError(const QString &extra, const QString &code)
{
    reportModuleError(ReportModule::Replay, code.isEmpty() ? QStringLiteral("2001") : code, extra, QString());
}

void reportKeyTipExtraParam(const QString &module, const QString &opt, const QString &code, const QString &subopt,
                            const ReportParams &params, const QString &extra, int status, const QString &sdkType)
{
    auto record = newKeyEvent<keyTipExtraParamMsg>();
    if (!record) {
        return;
    }
    record->setModule(module);
    record->setOpt(opt);
    record->setCode(code);
    record->setSubopt(subopt);
    record->setParams(params);
    record->setExtra(extra);
    record->setStatus(status);
    record->setSdkType(givenOrCurrent(sdkType));
    send(std::move(record));
}

void reportKeyTipWithParams(const QString &module, const QString &code, const QString &subopt,
                            const ReportParams &params, int status, const QString &extra, const QString &sdkType)
{
    reportKeyTipExtraParam(module, ReportOpt::KeyTip, code, subopt, params, extra, status, sdkType);
}

void reportKeyTipParams(const QString &module, const QString &subopt, const QString &code, int status,
                        const QString &extra)
{
    reportKeyTipWithParams(module, code, subopt, ReportParams(), status, extra, QString());
}

void reportErrorEvent(const QString &module, const QString &code, const QString &subopt, const ReportParams &params,
                      const QString &extra, const QString &sdkType, int status)
{
    reportKeyTipExtraParam(module, ReportOpt::Error, code, subopt, params, extra, status, sdkType);
}

void reportUserOperation(const QString &module, const QString &code, const QString &subopt, const ReportParams &params,
                         const QString &extra, int status)
{
    reportKeyTipExtraParam(module, ReportOpt::Useropt, code, subopt, params, extra, status, QString());
}

void reportMediaEventStatus(const QString &code, const QString &subopt, const ReportParams &params, int status,
                            const QString &sdkType, const QString &extra)
{
    if (!passesRateFilter(ReportOpt::AvEvent + subopt + sdkType + extra)) {
        return;
    }
    auto record = newKeyEvent<keyTipExtraParamMsg>();
    if (!record) {
        return;
    }
    record->setModule(ReportModule::Media);
    record->setSubopt(subopt);
    record->setOpt(ReportOpt::AvEvent);
    record->setCode(code);
    record->setSdkType(givenOrCurrent(sdkType));
    record->setParams(params);
    record->setStatus(status);
    record->setExtra(extra);
    send(std::move(record));
}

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
    const QString extra = QStringLiteral("name:") + deviceName + QStringLiteral(",type:") +
                          QString::number(deviceType) + QStringLiteral(",fore:") + QString::number(foreState) +
                          QStringLiteral(",new:") + QString::number(newState);
    sendFixedParamEvent(ReportOpt::KeyTip, ReportOpt::DeviceChanged, ReportModule::Media, QStringLiteral("1004"),
                        params, extra);
}

void reportLiveChangeLine(const QString &fromLine, const QString &toLine)
{
    const ReportParams params{{QStringLiteral("fromline"), fromLine}, {QStringLiteral("toline"), toLine}};
    sendFixedParamEvent(ReportOpt::Useropt, ReportOpt::LiveChangeLine, ReportModule::Media, QStringLiteral("1005"),
                        params, fromLine + QLatin1Char('-') + toLine);
}

void reportReplayChangeLine(const QString &fromLine, const QString &toLine, const QString &fromUrl,
                            const QString &toUrl)
{
    const ReportParams params{{QStringLiteral("fromline"), fromLine},
                              {QStringLiteral("toline"), toLine},
                              {QStringLiteral("fromurl"), fromUrl},
                              {QStringLiteral("tourl"), toUrl}};
    sendFixedParamEvent(ReportOpt::Useropt, ReportOpt::ReplayChangeLine, ReportModule::Replay, QStringLiteral("2007"),
                        params, fromLine + QLatin1Char('-') + toLine);
}

void reportAutoChangeLine(int fromLine, int toLine, const QString &cause)
{
    const ReportParams params{{QStringLiteral("fromline"), QString::number(fromLine)},
                              {QStringLiteral("toline"), QString::number(toLine)},
                              {QStringLiteral("cause"), cause}};
    sendFixedParamEvent(ReportOpt::AvEvent, ReportOpt::Autochangeline, ReportModule::Media, QStringLiteral("1025"),
                        params, QString::number(fromLine) + QLatin1Char('-') + QString::number(toLine));
}

void reportInlinePageChange(const QString &fromUrl, const QString &toUrl)
{
    const QString fromHost = QUrl(fromUrl).host();
    const QString toHost = QUrl(toUrl).host();
    const ReportParams params{{QStringLiteral("from_url"), fromHost}, {QStringLiteral("to_url"), toHost}};
    sendFixedParamEvent(ReportOpt::AvEvent, ReportOpt::InlinePageChange, ReportModule::Media, QStringLiteral("1035"),
                        params, QStringLiteral("fromUrl:") + fromHost + QStringLiteral(",toUrl:") + toHost);
}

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
    sendFixedParamEvent(ReportOpt::Useropt, ReportOpt::DeviceTest, ReportModule::Media, QStringLiteral("1008"), params,
                        QStringLiteral("name:") + deviceName);
}

void reportAVEvent(const QString &opt, const QString &code, const QString &subopt, const QString &sdkType,
                   const QString &extra)
{
    if (!passesRateFilter(opt + subopt + sdkType + extra)) {
        return;
    }
    auto record = newKeyEvent<AVEventMsg>();
    if (!record) {
        return;
    }
    record->setOpt(opt);
    record->setCode(code);
    record->setSubopt(subopt);
    record->setSdkType(givenOrCurrent(sdkType));
    record->setExtra(extra);
    send(std::move(record));
}

void reportAVEventRet(const QString &opt, const QString &code, const QString &subopt, int status, const QString &extra,
                      const QString &sdkType)
{
    if (!passesRateFilter(opt + subopt + extra)) {
        return;
    }
    auto record = newKeyEvent<AVEventRetMsg>();
    if (!record) {
        return;
    }
    record->setOpt(opt);
    record->setCode(code);
    record->setSubopt(subopt);
    record->setStatus(status);
    record->setSdkType(givenOrCurrent(sdkType));
    record->setExtra(extra);
    send(std::move(record));
}

void reportChannelJoin(int mode)
{
    auto record = newKeyEvent<ChannelJoinMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::ChannelJoin);
    record->setMode(mode);
    send(std::move(record));
}

void reportChannelJoinRet(int mode, int status, int duration, int connDuration, const QString &extra)
{
    auto record = newKeyEvent<ChannelJoinRetMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::ChannelJoinRet);
    record->setMode(mode);
    record->setStatus(status);
    record->setDuration(duration);
    record->setConnDuration(connDuration);
    record->setExtra(extra);
    send(std::move(record));
}

void reportChannelDisconnect()
{
    auto record = newKeyEvent<KeyEventMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::ChannelDisconnect);
    send(std::move(record));
}

void reportChannelResend(int count, int uccount, int cachecount)
{
    auto record = newKeyEvent<ChannelResendMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::ChannelResend);
    record->setCount(count);
    record->setUcCount(uccount);
    record->setCacheCount(cachecount);
    send(std::move(record));
}

void reportChannelMsgRecv(const QString &subopt, const QString &data, const QString &extra)
{
    if (StreamStateRegistry::instance()->isSmallClassType()) {
        return;
    }
    auto record = newKeyEvent<ChannelRecvKeyMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::MsgRecv);
    record->setRecvSubopt(subopt);
    record->setData(data);
    record->setExtra(extra);
    send(std::move(record));
}

void reportJoinClassroom(const QString &extra)
{
    auto record = newKeyEvent<JoinclassroomMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::Join);
    record->setExtra(extra);
    record->setInClassroom(currentClassStatus());
    send(std::move(record));
    StreamStateRegistry *registry = StreamStateRegistry::instance();
    registry->setObsRecorderFoundReported(false);
    registry->setVmRecorderFoundReported(false);
}

void reportJoinClassroomRet(int status, const QString &extra)
{
    auto record = newKeyEvent<JoinclassroomRetMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::JoinRet);
    record->setStatus(status);
    record->setExtra(extra);
    record->setInClassroom(currentClassStatus());
    send(std::move(record));
}

void reportLeaveClassroom(const QString &extra)
{
    auto record = newKeyEvent<LeaveclassroomMsg>();
    if (!record) {
        return;
    }
    record->setOpt(ReportOpt::Leave);
    record->setExtra(extra);
    record->setInClassroom(currentClassStatus());
    send(std::move(record));
}

void reportClassOperate(bool isStart, const QString &extra)
{
    auto record = newKeyEvent<KeyEventMsg>();
    if (!record) {
        return;
    }
    record->setOpt(isStart ? ReportOpt::StartClass : ReportOpt::EndClass);
    record->setExtra(extra);
    send(std::move(record));
}

void reportClassOperateRet(bool isStart, int status, const QString &extra)
{
    auto record = newKeyEvent<ClassOperateRetMsg>();
    if (!record) {
        return;
    }
    record->setOpt(isStart ? ReportOpt::StartClassRet : ReportOpt::EndClassRet);
    record->setStatus(status);
    record->setExtra(extra);
    send(std::move(record));
}

void reportRecordServerChanged(const QString &opt, const QString &subopt, const QString &url, int status)
{
    auto record = newKeyEvent<KeyEventRetMsg>();
    if (!record) {
        return;
    }
    record->setOpt(opt);
    record->setSubopt(subopt);
    record->setStatus(status);
    record->setExtra(url);
    send(std::move(record));
}

void reportCommonMessage(const QString &category, const QString &text)
{
    reportCommonTip(category, text);
}

void reportCommonTip(const QString &category, const QString &text)
{
    if (!passesRateFilter(text)) {
        return;
    }
    sendCommonText(category, text);
}

void sendCommonTipMsg(const QString &itype, const QString &text)
{
    sendCommonText(itype, text);
}

void reportDeviceInfo()
{
    SystemInfoManager *info = SystemInfoManager::instance();
    if (!currentUser() || !info || !ReportManager::instance()) {
        return;
    }
    auto record = std::make_unique<DeviceInfoMsg>();
    fillReportCommonFields(record.get());
    record->setChannel(QStringLiteral("device.gif"));
    record->setCpu(info->cpuName());
    record->setMem(info->totalMemoryMB());
    record->setRes(info->getResolutionRatio());
    send(std::move(record));
}

void reportMediaDeviceInfo()
{
    SystemInfoManager *info = SystemInfoManager::instance();
    if (!info || !ReportManager::instance()) {
        return;
    }
    auto record = std::make_unique<MediaDeviceInfoMsg>();
    fillReportCommonFields(record.get());
    record->setChannel(QStringLiteral("mediaDevice.gif"));
    record->setCam(info->cameraName());
    record->setMic(info->microphoneName());
    record->setSk(info->speakerName());
    record->setNet(0);
    if (const User *user = currentUser()) {
        record->setUname(user->name());
        record->setUphone(user->mobile());
    }
    record->setCpu(info->cpuName());
    int totalMB = 0;
    int availableMB = 0;
    info->memoryStatus(totalMB, availableMB);
    record->setMem(totalMB);
    record->setSdkType(currentService());
    send(std::move(record));
}
