/*
 * Samples are filtered on arrival and wait in memory until the timer turns them into records. The
 * filter goes by the user's role and the class type in a stored snapshot, and drops samples while
 * that snapshot lacks a user or a class. Local samples share one list and one record, while remote
 * ones are grouped by stream id and give one record per stream. A list is emptied after its record
 * has been handed to sendReport, or when the samples are dropped on request.
 */
#include "report/avqualityreporter.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "report/reportfill.h"
#include "report/reportmsg.h"
#include "report/streamstateregistry.h"

#include <QStringList>

#include <memory>

namespace {

bool isSmallOrOneToOneType(int classType)
{
    return classType == 0 || classType == 3 || classType == 7;
}

// The member pointer lets one function serve all five columns. Qualities 3, 1 and 2 become
// "3-1-2"; as the columns share the list's order, the nth value of each belongs to the same
// sample.
QString joinColumn(const QList<AVQualitySample> &samples, int AVQualitySample::*column)
{
    QStringList values;
    values.reserve(samples.size());
    for (const AVQualitySample &sample : samples) {
        values.append(QString::number(sample.*column));
    }
    return values.join(QLatin1Char('-'));
}

// A record from the samples, in list order; null when the queue is missing.
std::unique_ptr<AVQualityMsg> qualityRecord(const QList<AVQualitySample> &samples, const QString &type)
{
    auto record = newReportRecord<AVQualityMsg>(QStringLiteral("common.gif"));
    if (!record) {
        return nullptr;
    }
    record->setType(type);
    record->setQuality(joinColumn(samples, &AVQualitySample::quality));
    record->setBitrate(joinColumn(samples, &AVQualitySample::bitrate));
    record->setLostRate(joinColumn(samples, &AVQualitySample::lostRate));
    record->setDelay(joinColumn(samples, &AVQualitySample::delay));
    record->setFps(joinColumn(samples, &AVQualitySample::fps));
    // constLast() needs a non-empty list, which both send steps check before calling.
    const AVQualitySample &last = samples.constLast();
    record->setStreamId(last.streamId);
    record->setStreamUid(last.userId);
    // Local samples carry no service name, so the registry supplies one for them.
    record->setSdkType(last.service.isEmpty() ? StreamStateRegistry::instance()->streamService() : last.service);
    return record;
}

} // namespace

AVQualityReporter::AVQualityReporter() = default;

AVQualityReporter::~AVQualityReporter() = default;

// Whatever is missing keeps its default. Without a class, classType stays 0, which
// isSmallOrOneToOneType() accepts, so hasClass has to be tested before classType is used.
AVQualityReporter::ClientSnapshot AVQualityReporter::readClientContext()
{
    ClientSnapshot snapshot;
    ClientContext *context = ClientContext::instance();
    if (!context) {
        return snapshot;
    }
    if (const User *user = context->currentUser()) {
        snapshot.hasUser = true;
        snapshot.userId = user->id();
        snapshot.isTeacher = user->isTeacher();
    }
    if (const ClassEntry *entry = context->currentClass()) {
        snapshot.hasClass = true;
        snapshot.classType = entry->classType();
    }
    return snapshot;
}

void AVQualityReporter::refreshClientSnapshot()
{
    // Read before locking, so the mutex is not held while the client context is queried.
    const ClientSnapshot snapshot = readClientContext();
    std::lock_guard<std::mutex> locker(m_lock);
    m_client = snapshot;
}

void AVQualityReporter::updateLocalQuality(const QString &streamId, int quality, int bitrate, int lostRate, int delay,
                                           int fps)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (!m_client.hasUser || !m_client.hasClass) {
        return;
    }
    // A teacher's own samples count in every class type, another user's only in types 0, 3 and 7.
    if (!m_client.isTeacher && !isSmallOrOneToOneType(m_client.classType)) {
        return;
    }
    m_localSamples.append(
        AVQualitySample{streamId, m_client.userId, quality, bitrate, lostRate, delay, fps, QString()});
}

void AVQualityReporter::updateRemoteQuality(const AVQualitySample &sample)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (!m_client.hasUser || !m_client.hasClass) {
        return;
    }
    if (!m_client.isTeacher) {
        // While the teacher's stream is unknown every sample passes.
        const bool aboutTeacher = sample.streamId.contains(m_teacherStreamId) ||
                                  m_teacherStreamId.contains(sample.streamId) ||
                                  m_teacherStreamId.contains(sample.userId);
        if (!aboutTeacher) {
            return;
        }
    }
    // In types 0, 3 and 7 a teacher's samples skip this test and all are kept. In types 1 and 2
    // only the stream whose id contains the talker's id passes, and in other types none does.
    if (m_client.isTeacher && !isSmallOrOneToOneType(m_client.classType)) {
        // The empty check matters because every string contains the empty string; without it,
        // having no talker would let all streams through.
        const bool coStreaming = !m_streamTalkerId.isEmpty() && (m_client.classType == 1 || m_client.classType == 2) &&
                                 sample.streamId.contains(m_streamTalkerId);
        if (!coStreaming) {
            return;
        }
    }
    m_remoteSamples[sample.streamId].append(sample);
}

void AVQualityReporter::setTeacherStreamId(const QString &streamId)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_teacherStreamId = streamId;
}

void AVQualityReporter::setStreamTalkerId(const QString &userId)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_streamTalkerId = userId;
}

QString AVQualityReporter::streamTalkerId() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_streamTalkerId;
}

void AVQualityReporter::onTimer()
{
    const ClientSnapshot snapshot = readClientContext();
    std::lock_guard<std::mutex> locker(m_lock);
    // The new snapshot affects only samples that arrive later; those already collected are sent
    // without being judged again.
    m_client = snapshot;
    // The mutex is held through both steps, so nothing they call may enter this reporter again on
    // the same thread.
    sendUpstreamQuality();
    sendDownstreamQuality();
}

void AVQualityReporter::reset()
{
    const ClientSnapshot snapshot = readClientContext();
    std::lock_guard<std::mutex> locker(m_lock);
    m_client = snapshot;
    m_localSamples.clear();
    m_remoteSamples.clear();
    m_teacherStreamId.clear();
}

void AVQualityReporter::clearSamples()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_localSamples.clear();
    m_remoteSamples.clear();
}

void AVQualityReporter::sendUpstreamQuality()
{
    if (m_localSamples.isEmpty()) {
        return;
    }
    std::unique_ptr<AVQualityMsg> record = qualityRecord(m_localSamples, QStringLiteral("mediaupqos"));
    // Without a record the samples stay in the list and go out with a later tick.
    if (!record) {
        return;
    }
    sendReport(std::move(record));
    m_localSamples.clear();
}

void AVQualityReporter::sendDownstreamQuality()
{
    for (auto it = m_remoteSamples.begin(); it != m_remoteSamples.end(); ++it) {
        if (it->isEmpty()) {
            continue;
        }
        std::unique_ptr<AVQualityMsg> record = qualityRecord(*it, QStringLiteral("mediadownqos"));
        if (!record) {
            continue;
        }
        sendReport(std::move(record));
        // Empties the list but keeps the stream's map entry, so the iterator stays valid; the
        // isEmpty() check above skips such entries on later ticks.
        it->clear();
    }
}
