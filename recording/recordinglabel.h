#pragma once

#include <QLabel>

// The header bar's recording indicator: a translucent dark rounded label
// with the "recording" text and a dot at its left that the blink group
// "recordingView" shows and hides every 1000 ms. Two states: not recording
// (at construction) and recording; repeating the call of the state it is in
// does nothing. The failure state hides the label. GUI thread only.
class RecordingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RecordingLabel(QWidget *parent = nullptr);

    void showRecording();
    void showRecordFailed();

    bool isRecording() const { return m_recording; }
    QLabel *dot() const { return m_dot; }

private:
    void setStateText(const char *key);

    bool m_recording = false;
    QLabel *m_dot = nullptr;
};
