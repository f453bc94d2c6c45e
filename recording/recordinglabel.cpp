#include "recording/recordinglabel.h"

#include "widgets/uiresourcemanager.h"

RecordingLabel::RecordingLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("recordingLabel"));
    setTextFormat(Qt::PlainText);
    setRecording(false);
}

void RecordingLabel::setRecording(bool recording)
{
    m_recording = recording;
    if (recording) {
        setText(UiResourceManager::instance()->getString(QStringLiteral("recording")));
        setStyleSheet(QStringLiteral("QLabel#recordingLabel { background-color: rgba(0, 0, 0, 160); color: white; "
                                     "border-radius: 8px; padding: 2px 8px; }"));
    } else {
        setText(QString());
        setStyleSheet(QString());
    }
}
