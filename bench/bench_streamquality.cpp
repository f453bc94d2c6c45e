// Received stream-quality texts through the channel's message path into the
// stream session, beside bare Qt doing what each text requires: one parse,
// the "api" looked up, and the "qos" member written back out as JSON.
#include "benchmain.h"

#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "stream/defaultstreamsession.h"
#include "stream/streamcontext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

// Gives the session a current context with no media behind it: device lists are empty, adapters
// are null and every support query answers false. What it does not override is inherited, notably
// upQosByStream(), which is read after the run.
class QuietContext : public StreamContext
{
public:
    void _uninitialize() override {}
    bool updateConfig(const QString &) override { return false; }
    StreamDeviceMap _getCameraDevices() override { return {}; }
    StreamDeviceMap _getMicDevices() override { return {}; }
    StreamDeviceMap _getAudioPlayerDevices() override { return {}; }
    QString _makeStreamId(const QString &, int) const override { return QString(); }
    QString _makePlayStreamUrl(const QString &, int) override { return QString(); }
    QStringList _makePlayStreamUrls(const QString &, int) override { return {}; }
    PlayerAdapter *_createPlayerAdapter() override { return nullptr; }
    CaptureAdapter *_createCameraCaptureAdapter() override { return nullptr; }
    CaptureAdapter *_createScreenCaptureAdapter() override { return nullptr; }
    void _setPlaybackVolume(int) override {}
    bool _supportsPlaybackVolume() override { return false; }
    bool _supportsScreenCapture() override { return false; }
    bool _supportsStreamType(int) override { return false; }
    bool _supportsEncodedResolution() override { return false; }
    void _refreshDevices() override {}
    bool _supportsVolumeIndication() override { return false; }
    int _enableVolumeIndication(bool) override { return 0; }
    void _testInputDevices(const QString &, const QString &, QWidget *) override {}
    void _testSpeaker(const QString &, const QString &) override {}
    int _getCaptureSoundLevel() override { return 0; }
    QString _getCurrentSpeaker() override { return QString(); }
    int _setCurrentSpeaker(const QString &) override { return 0; }
    QString _getDefaultSpeaker() override { return QString(); }
    int _getStreamDelay(const QString &) override { return 0; }
};

// Six URLs and thirty upFps values interleave, so neighbouring texts never name the same stream,
// while each URL comes back with five different values. Text 7 is for u1_3 with upFps 7; the same
// URL also appears with 1, 13, 19 and 25.
QStringList qualityTexts()
{
    QStringList texts;
    for (int i = 0; i < 10000; ++i) {
        texts << QStringLiteral("{\"api\":\"updateStreamQuality\",\"streamUrl\":\"u%1_3\",\"quality\":\"2\","
                                "\"qos\":{\"upFps\":%2,\"upLostRate\":3,\"delay\":40,\"bitrate\":800},"
                                "\"version\":1}")
                     .arg(i % 6)
                     .arg(i % 30);
    }
    return texts;
}

void StreamQuality_received(benchmark::State &state)
{
    // The rule holds for the whole process. It is set before the loop so that debug lines written
    // per message do not enter the timing.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QStringList texts = qualityTexts();
    ImSession::create();
    DefaultImSession *im = DefaultImSession::instance();
    im->open(QString());
    im->startSession();
    // Both objects live on the stack and are published through static setters. The session is
    // declared second, so it is destroyed first, while the context still exists.
    QuietContext context;
    StreamContext::setCurrent(&context);
    DefaultStreamSession session;
    StreamSession::setCurrent(&session);
    MsgChannelManager *channel = MsgChannelManager::instance();
    // One iteration delivers the whole batch, so the reported time is for 10,000 messages. The
    // context and the session are not renewed between iterations.
    for (auto _ : state) {
        for (const QString &text : texts) {
            channel->onReciveStream(QStringLiteral("stream"), text);
        }
    }
    benchmark::DoNotOptimize(context.upQosByStream().size());
    // The static pointers must not outlive this function, as the objects they name end with it and
    // a later benchmark in the same program would find them dangling.
    StreamSession::setCurrent(nullptr);
    StreamContext::setCurrent(nullptr);
}

void StreamQuality_received_floor(benchmark::State &state)
{
    const QStringList texts = qualityTexts();
    for (auto _ : state) {
        for (const QString &text : texts) {
            // The texts are QStrings and fromJson() takes bytes, so the UTF-8 conversion counts as
            // part of the minimum cost.
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            benchmark::DoNotOptimize(message.value(QLatin1String("api")));
            // QJsonObject keeps its keys sorted, so the written member starts with "bitrate", not
            // with "upFps" as in the received text.
            const QByteArray qos =
                QJsonDocument(message.value(QLatin1String("qos")).toObject()).toJson(QJsonDocument::Compact);
            benchmark::DoNotOptimize(qos);
        }
    }
}

} // namespace

BENCHMARK(StreamQuality_received)->Name("StreamQuality/received")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamQuality_received_floor)->Name("StreamQuality/received/floor")->Unit(benchmark::kMillisecond);
