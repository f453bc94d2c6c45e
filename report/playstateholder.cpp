/*
 * Turns what the players say about a stream into media events and common messages. reportPlayState
 * finds the holder for the service and stream and calls the method that matches the action; the
 * holder drops repeats by its flags and last status, and bursts by its frozen filter. What is left
 * goes to the report functions, which apply a rate filter of their own.
 */
#include "report/playstateholder.h"

#include "foundation/clock.h"
#include "report/reportcatalogue.h"
#include "report/reportvocabulary.h"
#include "report/streamstateregistry.h"

#include <QDebug>

namespace {

ReportParams streamParams(const QString &streamId)
{
    return ReportParams{{QStringLiteral("stream_id"), streamId}};
}

} // namespace

PlayStateHolder::PlayStateHolder(const QString &service, const QString &streamId)
    : m_frozenFilter(QSharedPointer<FrozenFilter>::create())
    , m_service(service)
    , m_streamId(streamId)
{
    // Times are in milliseconds. Status changes and errors go through this one filter, so a burst
    // of either can silence both.
    m_frozenFilter->setWindow(10000);
    m_frozenFilter->setMaxCount(8);
    m_frozenFilter->setUnfreezeAfter(60000);
}

void PlayStateHolder::startPlay()
{
    if (m_playing) {
        qInfo() << "PlayStateHolder::startPlay:is already Playing";
        return;
    }
    reportMediaEvent(QStringLiteral("1026"), QStringLiteral("start_pull"), streamParams(m_streamId), m_service,
                     QStringLiteral("play_") + m_streamId);
    m_playing = true;
    // A new play may report its first success again. The flag survives stopPlay, so a late success
    // after a stop isn't reported twice.
    m_successReported = false;
}

void PlayStateHolder::onPlaySuccess()
{
    if (m_successReported) {
        return;
    }
    reportMediaEvent(QStringLiteral("1015"), ReportOpt::OnPlayStart, streamParams(m_streamId), m_service,
                     QStringLiteral("play_success_") + m_streamId);
    m_successReported = true;
}

void PlayStateHolder::stopPlay()
{
    if (m_playing) {
        reportMediaEvent(QStringLiteral("1027"), QStringLiteral("stop_pull"), streamParams(m_streamId), m_service,
                         QStringLiteral("stop_play_") + m_streamId);
    }
    m_playing = false;
}

// Reports changes only: the statuses 2, 2, 3 give two messages, for 2 and for 3.
void PlayStateHolder::onPlayStatus(int status)
{
    if (status == m_lastStatus) {
        return;
    }
    // Stored before the filter is asked, so a status dropped while frozen isn't reported when it
    // is merely repeated later.
    m_lastStatus = status;
    if (!m_frozenFilter->check()) {
        qInfo().noquote() << "reportPlayState:PlayStateHolder::onPlayStatus:to frequncy:" << status;
        return;
    }
    reportCommonMessage(
        QStringLiteral("media"),
        QStringLiteral("%1-PlaystatusChange-%2-%3").arg(m_service, QString::number(status), m_streamId));
}

void PlayStateHolder::onPlayError(int code)
{
    // Code 0 is no error here; it returns before the filter and so doesn't count towards a freeze.
    if (code == 0) {
        return;
    }
    if (!m_frozenFilter->check()) {
        qInfo().noquote() << "reportPlayState:PlayStateHolder::onPlayError:to frequncy:" << code;
        return;
    }
    ReportParams params = streamParams(m_streamId);
    params.insert(QStringLiteral("orig_code"), QString::number(code));
    reportMediaEvent(QStringLiteral("1028"), QStringLiteral("fail_pull"), params, m_service,
                     QStringLiteral("%1-PlayError-%2-%3").arg(m_service, QString::number(code), m_streamId));
}

void PlayStateHolder::onBuffering(const QString &url)
{
    // A second buffering without a buffered between them starts the measurement afresh.
    m_bufferingStart = Clock::current().currentDateTime();
    reportMediaEvent(QStringLiteral("1022"), ReportOpt::Buffernull, ReportParams{{QStringLiteral("buffer_url"), url}},
                     m_service, QStringLiteral("buffer_null"));
}

void PlayStateHolder::onBuffered(const QString &url)
{
    if (!m_bufferingStart.isValid()) {
        return;
    }
    const qint64 bufferTime = m_bufferingStart.msecsTo(Clock::current().currentDateTime());
    // Clearing the start makes a further buffered silent until buffering comes again. A start at
    // 10:00:00.000 and an end at 10:00:01.500 report a buffertime of "1500".
    m_bufferingStart = QDateTime();
    reportMediaEvent(
        QStringLiteral("1023"), ReportOpt::Bufferplay,
        ReportParams{{QStringLiteral("buffer_url"), url}, {QStringLiteral("buffertime"), QString::number(bufferTime)}},
        m_service, QStringLiteral("buffer_play"));
}

// The service and the frozen filter are kept, so a freeze in force outlasts the reset.
void PlayStateHolder::reset()
{
    m_playing = false;
    m_successReported = false;
    m_lastStatus = -1;
    m_bufferingStart = QDateTime();
    m_streamId.clear();
}

// The code matters for "update" and "error" alone. For "buffering" and "buffered" the stream id is
// also what gets reported as the buffer URL. The holder is used without a null check, so the
// registry has to supply one for every service and stream.
void reportPlayState(const QString &action, const QString &sdkType, const QString &streamId, int code)
{
    const QSharedPointer<PlayStateHolder> holder = StreamStateRegistry::instance()->playHolder(sdkType, streamId);
    if (action == QLatin1String("start")) {
        holder->startPlay();
    } else if (action == QLatin1String("stop")) {
        holder->stopPlay();
    } else if (action == QLatin1String("update")) {
        holder->onPlayStatus(code);
    } else if (action == QLatin1String("error")) {
        holder->onPlayError(code);
    } else if (action == QLatin1String("started")) {
        holder->onPlaySuccess();
    } else if (action == QLatin1String("buffering")) {
        holder->onBuffering(streamId);
    } else if (action == QLatin1String("buffered")) {
        holder->onBuffered(streamId);
    }
}
