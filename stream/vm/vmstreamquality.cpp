// The vm context's periodic passes: volume levels (500 ms) and stream
// quality (5000 ms), with the grades they use.
#include "stream/vm/vmstreamcontext.h"

#include "report/avqualityreporter.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmcameracaptureadapter.h"
#include "stream/vm/vmplayeradapter.h"
#include "stream/vm/vmscreencaptureadapter.h"

#include <QMap>

#include <cstring>

namespace {

// Copies the four bytes with memcpy instead of casting the pointer, so the read is valid at an
// offset of any alignment and breaks no aliasing rule. The caller must keep offset + 4 within the
// record. The offsets used below are tied to the library's record layout and have to change with
// it.
float floatAt(const void *record, int offset)
{
    float value = 0;
    std::memcpy(&value, static_cast<const unsigned char *>(record) + offset, sizeof(value));
    return value;
}

int intAt(const void *record, int offset)
{
    int value = 0;
    std::memcpy(&value, static_cast<const unsigned char *>(record) + offset, sizeof(value));
    return value;
}

// The first arg() fills all three %1 markers, so "down" with 800, 25 and 1 gives {"downBitrate":
// 800, "downFps": 25, "downQuality": 1}. The direction has to stay first, because arg() replaces
// the lowest-numbered marker.
QString qosJson(const char *direction, int bitrate, float fps, int grade)
{
    return QStringLiteral("{\"%1Bitrate\": %2, \"%1Fps\": %3, \"%1Quality\": %4}")
        .arg(QLatin1String(direction))
        .arg(bitrate)
        .arg(QString::number(double(fps), 'g', -1))
        .arg(grade);
}

} // namespace

// Does not return 0 itself; the quality pass puts that grade in when no data flows. Two events
// still give 2, four give 3, five give 4.
int VmStreamContext::downGrade(int bufferingDelta)
{
    if (bufferingDelta == 0) {
        return 1;
    }
    if (bufferingDelta <= 2) {
        return 2;
    }
    if (bufferingDelta <= 4) {
        return 3;
    }
    return 4;
}

int VmStreamContext::upGrade(int targetBitrate, int sentBitrate)
{
    // Also keeps a zero target out of the division below.
    if (targetBitrate == 0 || sentBitrate == 0) {
        return 0;
    }
    // The share of the target that was not sent. With a target of 1000, 960 sent gives 0.04 and
    // grade 1, 920 gives 0.08 and grade 2, 700 gives 0.3 and still grade 3, 600 gives grade 4.
    // Sending more than the target makes it negative, which is grade 1.
    const double r = double(targetBitrate - sentBitrate) / double(targetBitrate);
    if (r < 0.05) {
        return 1;
    }
    if (r < 0.1) {
        return 2;
    }
    if (r <= 0.3) {
        return 3;
    }
    return 4;
}

void VmStreamContext::updatePublishQuality(int grade)
{
    if (grade != m_publishQuality) {
        // Stored before the signal, so slots that run during the emit find the new grade in place.
        m_publishQuality = grade;
        emit StreamContextSignal::instance()->signal_streamQualityChanged(grade);
    }
}

void VmStreamContext::_updateVolumeLevels()
{
    QMap<QObject *, StreamVolumeLevel> levels;
    for (VmPlayerAdapter *player : players) {
        if (player && player->isPlaying()) {
            levels.insert(player, volumeLevel(player->getRealTimeVolume()));
        }
    }
    if (!levels.isEmpty()) {
        emit StreamContextSignal::instance()->signal_streamVolumedChanged(levels);
    }
    // The camera capture comes first; the break lets at most one capture report a level per tick.
    for (VmCaptureAdapter *adapter :
         {static_cast<VmCaptureAdapter *>(cameraCapture), static_cast<VmCaptureAdapter *>(screenCapture)}) {
        if (adapter && !adapter->audioDevice().isEmpty() && !adapter->isStopped()) {
            emit adapter->signal_volumeIndicationChanged(volumeLevel(adapter->audioLevel()));
            break;
        }
    }
}

void VmStreamContext::_updateStreamQuality()
{
    StreamContextSignal *hub = StreamContextSignal::instance();
    for (VmPlayerAdapter *player : players) {
        if (!player) {
            continue;
        }
        const VedraMediaSdk::PlayerStatistics stats = player->playStatistics();
        const int bitrate = VmPlayerAdapter::bitrateOf(stats);
        int grade = downGrade(player->bufferingDelta());
        // Without flowing data a buffering count of zero would look like the best grade, so 0
        // replaces it.
        if (player->lastError() != VmPlayerAdapter::DataFlowing || bitrate == 0) {
            grade = 0;
        }
        const float fps = floatAt(&stats, 60);
        const QString url = player->url();
        const QString json = qosJson("down", bitrate, fps, grade);
        m_downQosByStream.insert(url, json);
        emit hub->signal_streamQosUpdated(url, json);
        updatePublishQuality(grade);
        AVQualitySample sample;
        sample.streamId = url;
        sample.userId = StreamContextManager::userIdFromStreamId(url);
        sample.quality = grade;
        sample.bitrate = bitrate;
        sample.lostRate = qMax(intAt(&stats, 24), intAt(&stats, 84));
        sample.delay = 0;
        sample.fps = int(fps);
        sample.service = QStringLiteral("vm");
        AVQualityReporter::instance()->updateRemoteQuality(sample);
    }

    for (VmCaptureAdapter *adapter :
         {static_cast<VmCaptureAdapter *>(cameraCapture), static_cast<VmCaptureAdapter *>(screenCapture),
          static_cast<VmCaptureAdapter *>(mixCapture)}) {
        if (!adapter || adapter->publishStream().isEmpty() || adapter->isStopped()) {
            continue;
        }
        const VedraMediaSdk::CaptureStatistics &s = adapter->statistics();
        // The two parts are added before the cast, so their fractions count: 500.6 + 64.6 gives
        // 565, not 564.
        const int sent = int(floatAt(&s, 4) + floatAt(&s, 72));
        const int target = int(floatAt(&s, 8) + floatAt(&s, 76));
        const float fps = floatAt(&s, 80);
        const int grade = upGrade(target, sent);
        const QString url = adapter->publishStream();
        const QString json = qosJson("up", sent, fps, grade);
        keepOwnUpQos(url, json);
        emit hub->signal_streamQosUpdated(url, json);
        updatePublishQuality(grade);
        AVQualityReporter::instance()->updateLocalQuality(url, grade, sent, intAt(&s, 92), 0, int(fps));
    }
}
