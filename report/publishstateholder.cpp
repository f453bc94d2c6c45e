/*
 * Reports the publishing side of a stream. The start and stop calls flip one flag and report only
 * when it changes, so they alternate in the reports however often they are called. Started events
 * and errors neither read nor change that flag.
 */
#include "report/publishstateholder.h"

#include "report/reportcatalogue.h"
#include "report/reportvocabulary.h"

PublishStateHolder::PublishStateHolder(const QString &service, const QString &streamId)
    : m_service(service)
    , m_streamId(streamId)
{}

void PublishStateHolder::startPublish()
{
    if (m_publishing) {
        return;
    }
    m_publishing = true;
    reportMediaEvent(QStringLiteral("1018"), ReportOpt::StartPublish,
                     ReportParams{{QStringLiteral("stream_id"), m_streamId}}, m_service,
                     QStringLiteral("startpublish-") + m_streamId);
}

void PublishStateHolder::stopPublish()
{
    if (!m_publishing) {
        return;
    }
    m_publishing = false;
    reportMediaEvent(QStringLiteral("1020"), ReportOpt::StopPublish,
                     ReportParams{{QStringLiteral("stream_id"), m_streamId}}, m_service,
                     QStringLiteral("stoppublish-") + m_streamId);
}

void PublishStateHolder::onStartPublish()
{
    // The filter group belongs to this holder, so the started events of one stream don't use up
    // another's share.
    if (!m_loopFilter.check(QStringLiteral("onStartPublish"), 30000, 3, 60000)) {
        return;
    }
    reportAVEvent(ReportOpt::AvEvent, QStringLiteral("1019"), ReportOpt::OnPublishStart, m_service, m_streamId);
}

// Not limited here, but the rate filter behind reportMediaEvent sees the code and stream id in the
// extra text, so different errors are judged apart.
void PublishStateHolder::onPublishError(int code)
{
    reportMediaEvent(
        QStringLiteral("1029"), QStringLiteral("fail_publish"),
        ReportParams{{QStringLiteral("stream_id"), m_streamId}, {QStringLiteral("orig_code"), QString::number(code)}},
        m_service, QStringLiteral("publish-error-%1-%2").arg(QString::number(code), m_streamId));
}

void PublishStateHolder::reset()
{
    m_publishing = false;
    m_streamId.clear();
}
