#pragma once

#include <QLabel>

// The recording mark of the header bar: while recording it shows the UI
// string "recording" on a dark rounded badge; otherwise the stopped mark.
class RecordingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RecordingLabel(QWidget *parent = nullptr);

    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }

private:
    bool m_recording = false;
};
