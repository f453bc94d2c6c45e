/*
 * Follows one recording attempt through a small state machine and sends a report at its
 * transitions. An attempt goes from Idle or Ended to StartRequested, then Started, then Ended; an
 * error ends it from any state. The reports take a path without a rate filter, so the state checks
 * are what keeps repeated calls from being reported again.
 */
#include "report/recordstatereporter.h"

#include "report/reportcatalogue.h"
#include "report/reportvocabulary.h"

#include <QDebug>

namespace {

// Code and subopt are empty for these events. The empty service at the end is replaced by the
// stream service in use.
void reportRecordEvent(const QString &opt, int status, const ReportParams &params, const QString &extra)
{
    reportKeyTipExtraParam(ReportModule::Common, opt, QString(), QString(), params, extra, status, QString());
}

ReportParams modeParams(int mode)
{
    return ReportParams{{QStringLiteral("rec_mode"), QString::number(mode)}};
}

} // namespace

// The text goes into the extra field beside the numeric rec_mode. Numbers outside 1 to 4, such as
// the 0 left by reset, give "no-record-mode".
QString recordModeText(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("local-obs-record");
    case 2:
        return QStringLiteral("vedra-server-record,only-record-document");
    case 3:
        return QStringLiteral("composite-server-record");
    case 4:
        return QStringLiteral("obs-server-record, fullscreen");
    default:
        return QStringLiteral("no-record-mode");
    }
}

RecordStateReporter::RecordStateReporter(QObject *parent)
    : QObject(parent)
{}

RecordStateReporter::~RecordStateReporter() = default;

void RecordStateReporter::reset()
{
    qInfo() << "RecordStateReporter::startRecord reset";
    m_state = Idle;
    m_mode = 0;
}

void RecordStateReporter::startRecord(int mode)
{
    qInfo() << "RecordStateReporter::startRecord:" << mode;
    // Stored before the state check: a call during a running recording reports no start, but its
    // mode is the one stopRecord and onRecordError will use.
    m_mode = mode;
    if (m_state != Idle && m_state != Ended) {
        return;
    }
    reportRecordEvent(ReportOpt::StartRecord, 0, modeParams(mode), QStringLiteral("start-") + recordModeText(mode));
    m_state = StartRequested;
    qInfo() << "RecordStateReporter::startRecord:report start:" << mode;
}

void RecordStateReporter::onRecordStart(int mode)
{
    qInfo() << "RecordStateReporter::onRecordStart:" << mode;
    // Ended is accepted too, so a recorder that starts again without a new request is still
    // reported. From Idle or Started the call is dropped.
    if (m_state != StartRequested && m_state != Ended) {
        return;
    }
    reportRecordEvent(ReportOpt::StartRecordRet, 0, modeParams(mode),
                      QStringLiteral("started-") + recordModeText(mode));
    m_state = Started;
    qInfo() << "RecordStateReporter::onRecordStart:report started" << mode;
}

void RecordStateReporter::stopRecord()
{
    qInfo() << "RecordStateReporter::stopRecord";
    if (m_state == Ended) {
        return;
    }
    reportRecordEvent(ReportOpt::RecordStopped, 0, modeParams(m_mode),
                      QStringLiteral("stop-") + recordModeText(m_mode));
    m_state = Ended;
    qInfo() << "RecordStateReporter::stopRecord:report stop";
}

// Shares the Ended check with stopRecord: whichever comes first reports the stop, and the other is
// silent. This one takes the mode from its caller.
void RecordStateReporter::onRecordStop(int mode)
{
    qInfo() << "RecordStateReporter::onRecordStop:" << mode;
    if (m_state == Ended) {
        return;
    }
    reportRecordEvent(ReportOpt::RecordStopped, 0, modeParams(mode), QStringLiteral("stop-") + recordModeText(mode));
    m_state = Ended;
    qInfo() << "RecordStateReporter::onRecordStop:excute report stopped" << mode;
}

void RecordStateReporter::onRecordError(int code, const QString &message)
{
    qInfo().noquote().nospace() << "RecordStateReporter::onRecordError:" << code << "," << message;
    ReportParams params = modeParams(m_mode);
    params.insert(QStringLiteral("rec_ecode"), QString::number(code));
    params.insert(QStringLiteral("rec_emsg"), message);
    const QString extra = QStringLiteral("record-error-") + recordModeText(m_mode);
    // A failure before the confirmation answers the request, so it is sent as the start result
    // with status 1; otherwise it is an error event. After startRecord(1), onRecordError(5,
    // "disk") sends rec_mode "1", rec_ecode "5" and the extra "record-error-local-obs-record".
    if (m_state == StartRequested) {
        reportRecordEvent(ReportOpt::StartRecordRet, 1, params, extra);
        qInfo() << "RecordStateReporter::onRecordError:report start failed";
    } else {
        reportErrorEvent(ReportModule::Common, QString(), QString(), params, extra, QString(), 0);
        qInfo() << "RecordStateReporter::onRecordError:report record error";
    }
    // A stop that follows the error is no longer reported, and startRecord may begin a new
    // attempt.
    m_state = Ended;
}
