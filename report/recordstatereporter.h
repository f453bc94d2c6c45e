#pragma once

#include <QObject>
#include <QString>

// The text of a recording mode in the recording reports.
QString recordModeText(int mode);

// Reports the life of a class recording: the request, the recorder's
// confirmation, the stop and any failure, once each per attempt. Owned by the
// teacher's class board. GUI thread only.
class RecordStateReporter : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, StartRequested = 1, Started = 2, Ended = 3 };

    explicit RecordStateReporter(QObject *parent = nullptr);
    ~RecordStateReporter() override;

    void reset();
    void startRecord(int mode);
    void onRecordStart(int mode);
    // Uses the mode of the last startRecord.
    void stopRecord();
    void onRecordStop(int mode);
    // Always reports and always ends the attempt.
    void onRecordError(int code, const QString &message);

    int state() const { return m_state; }
    int mode() const { return m_mode; }

private:
    int m_state = Idle;
    int m_mode = 0;
};
