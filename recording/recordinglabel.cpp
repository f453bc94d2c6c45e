/*
 * Keeps the indicator's text, style and visibility in step with one flag. The constructor sets up
 * the label and its hidden dot; each of the two state calls then changes m_recording, the look and
 * the dot's place in the shared blink group together. The flag is tested first, so the dot joins
 * the group once for a recording and leaves it once.
 */
#include "recording/recordinglabel.h"

#include "widgets/flickermanager.h"
#include "widgets/uiresourcemanager.h"

namespace {

const char BlinkGroup[] = "recordingView";
constexpr int BlinkIntervalMs = 1000;

const QString &labelRule()
{
    static const QString rule = QStringLiteral(
        "QLabel{background-color:rgba(0,0,0,100);border-radius:15px;font-size:12px;font-family:\"Microsoft YaHei "
        "UI\";color:#ffffff;}");
    return rule;
}

FlickerManager *blinkGroup()
{
    return FlickerManager::findInstance(QLatin1String(BlinkGroup));
}

} // namespace

RecordingLabel::RecordingLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("onRecordingLabel"));
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(30);
    setStateText("recording");
    setToolTip(UiResourceManager::instance()->getString(QStringLiteral("recording")));
    // The tooltip's look lives only until the first state change replaces the
    // style sheet with the label rule alone.
    setStyleSheet(labelRule() + QStringLiteral("QToolTip{background-color:white;color:black;}"));

    m_dot = new QLabel(this);
    m_dot->setObjectName(QStringLiteral("onRecordingDot"));
    // Centred by height: top 12 plus half of 6 gives 15, half the label's fixed 30.
    m_dot->setGeometry(10, 12, 6, 6);
    m_dot->setStyleSheet(
        QStringLiteral("QLabel { background: transparent; image: url(':icon/images/icon_recording_dot.png');}"));
    m_dot->hide();
    FlickerManager::instance(QLatin1String(BlinkGroup), BlinkIntervalMs);
}

void RecordingLabel::showRecording()
{
    if (m_recording) {
        return;
    }
    m_recording = true;
    setStateText("recording");
    setStyleSheet(labelRule());
    show();
    m_dot->show();
    blinkGroup()->addWidget(m_dot);
}

void RecordingLabel::showRecordFailed()
{
    if (!m_recording) {
        return;
    }
    m_recording = false;
    setStateText("recordfail");
    setStyleSheet(labelRule());
    hide();
    // Out of the group before it is hidden, so that no later blink shows the dot again.
    blinkGroup()->removeWidget(m_dot);
    m_dot->hide();
}

void RecordingLabel::setStateText(const char *key)
{
    // The leading spaces keep the text clear of the dot, which covers x 10 to 15.
    setText(QStringLiteral("      ") + UiResourceManager::instance()->getString(QLatin1String(key)) +
            QStringLiteral("    "));
}
