/*
 * Plays a test sound on the chosen speaker and ties a slider to the volume. On a local page the
 * slider writes the system volume and a timer reads it back; on a remote page it sends the value
 * to the remote controller. When an assistant drives the test, the slider is locked and moves by
 * the assistant's signal. Values that come from outside are shown with the slider's signals
 * blocked, so they aren't written out a second time.
 */
#include "devices/test/speakertestpages.h"

#include "model/clientcontext.h"
#include "devices/assistantdevicecheckcontroller.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "devices/test/uitext.h"
#include "stream/streamcontext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimerEvent>
#include <QVBoxLayout>

using devicetest::uiText;

SpeakerTestNormalStateView::SpeakerTestNormalStateView(StepDeviceTestDialog *host)
    : DeviceKindNormalStateView(host, DeviceKind::speaker())
{}

// Stops the sound while this class's stopTest can still be reached; from the base class destructor
// the call would end in the empty default.
SpeakerTestNormalStateView::~SpeakerTestNormalStateView()
{
    stopTestOnce();
}

void SpeakerTestNormalStateView::setupUi()
{
    DeviceTestNormalStateView::setupUi();
    // The question differs by whether the stream layer can play a test sound.
    QVBoxLayout *column =
        addQuestionColumn(uiText("currentSpeaker"), QStringLiteral(":/icon/images/icon_speaker_large_hint"),
                          uiText(StreamContext::canTestSpeaker() ? "speakerStateQuestion" : "speakerStateQuestion2"));
    auto *volumeRow = new QWidget(this);
    volumeRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    volumeRow->setFixedHeight(26);
    auto *volumeLayout = new QHBoxLayout(volumeRow);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(0);
    auto *left = new QLabel(volumeRow);
    left->setObjectName(QStringLiteral("speakerAdjustLeftIcon"));
    left->setFixedSize(26, 26);
    volumeLayout->addWidget(left, 0, Qt::AlignVCenter);
    volumeLayout->addSpacing(5);
    m_volumeSlider = new QSlider(Qt::Horizontal, volumeRow);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_volumeSlider->setFixedHeight(20);
    volumeLayout->addWidget(m_volumeSlider, 0, Qt::AlignVCenter);
    volumeLayout->addSpacing(5);
    auto *right = new QLabel(volumeRow);
    right->setObjectName(QStringLiteral("speakerAdjustRightIcon"));
    right->setFixedSize(26, 26);
    volumeLayout->addWidget(right, 0, Qt::AlignVCenter);
    column->addWidget(volumeRow);

    DeviceController *controller = devices();
    if (!isRemotePage()) {
        // Set before valueChanged is connected, so showing the starting volume doesn't write it
        // back.
        m_volumeSlider->setValue(streamSystemVolume());
    } else {
        if (auto *remote = qobject_cast<RemoteDeviceController *>(controller)) {
            // If the controller is not a remote one, the slider keeps its default value.
            m_volumeSlider->setValue(remote->remoteSpeakerVolume());
        }
        // One drag, one command to the student.
        m_volumeSlider->setTracking(false);
    }
    if (isControlledByAssistant()) {
        // Takes the place of the connection below: a locked slider sends nothing and listens to
        // the assistant instead.
        disableSelection();
    } else {
        connect(m_volumeSlider, &QSlider::valueChanged, this, &SpeakerTestNormalStateView::onSpeakerVolumeChanged);
    }
    followDevices();
    if (!isRemotePage()) {
        const QString speaker = controller ? controller->currentSpeakerId() : QString();
        // The stream is moved to the chosen speaker before the test sound starts on it.
        StreamContext::setCurrentSpeaker(speaker);
        StreamContext::testSpeaker(speaker, DeviceController::speakerTestSoundPath());
        // Polled because the volume can also be changed outside this window.
        m_volumeTimerId = startTimer(500, Qt::CoarseTimer);
    }
}

void SpeakerTestNormalStateView::stopTest()
{
    if (m_volumeTimerId >= 0) {
        killTimer(m_volumeTimerId);
        m_volumeTimerId = -1;
    }
    // An empty id and path end the sound; this runs on remote pages too, although they started
    // none.
    StreamContext::testSpeaker(QString(), QString());
}

void SpeakerTestNormalStateView::disableSelection()
{
    DeviceTestNormalStateView::disableSelection();
    // The slider is made after the base setup, so it can still be null if the page is locked
    // early.
    if (!m_volumeSlider) {
        return;
    }
    m_volumeSlider->setEnabled(false);
    // A disabled slider still emits valueChanged when code moves it, so the connection has to go
    // as well.
    disconnect(m_volumeSlider, &QSlider::valueChanged, this, &SpeakerTestNormalStateView::onSpeakerVolumeChanged);
    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    // UniqueConnection keeps a second lock, by the page itself and then by the dialog, from
    // handling one volume twice.
    if (AssistantDeviceCheckController *assistant = session ? session->assistantController() : nullptr) {
        connect(assistant, &AssistantDeviceCheckController::signal_speakerVolumeChanged, this,
                &SpeakerTestNormalStateView::onVolumeChangedByRemote, Qt::UniqueConnection);
    }
}

void SpeakerTestNormalStateView::restartTest(const QString &deviceId)
{
    StreamContext::testSpeaker(deviceId, DeviceController::speakerTestSoundPath());
}

void SpeakerTestNormalStateView::onSpeakerVolumeChanged(int value)
{
    if (!isRemotePage()) {
        setStreamSystemVolume(value);
        // The chosen volume is also stored in the local data, which the dialog saves when it
        // closes.
        if (ClientContext *context = ClientContext::instance()) {
            context->setLocalData(QStringLiteral("systemVolume"), QString::number(value));
        }
    } else if (auto *remote = qobject_cast<RemoteDeviceController *>(devices())) {
        remote->changeSpeakerVolume(value);
    }
}

void SpeakerTestNormalStateView::onVolumeChangedByRemote(const QString &speakerId, int volume)
{
    DeviceController *controller = devices();
    // A message for a speaker that is no longer the current one is dropped before it can touch the
    // volume.
    if (!controller || speakerId != controller->currentSpeakerId()) {
        return;
    }
    // A peer's number becomes the machine's volume: keep it in range.
    volume = qBound(0, volume, 100);
    // After the bounding, 130 is applied as 100 and -5 as 0.
    setStreamSystemVolume(volume);
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("systemVolume"), QString::number(volume));
    }
    // Goes through the blocked path, so the assistant's value doesn't come back through
    // onSpeakerVolumeChanged.
    showVolume(volume);
}

void SpeakerTestNormalStateView::showVolume(int volume)
{
    // Blocks the slider's signals until the end of the scope, including an early leave by
    // exception.
    const QSignalBlocker blocker(m_volumeSlider);
    m_volumeSlider->setValue(volume);
}

void SpeakerTestNormalStateView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_volumeTimerId || isRemotePage()) {
        DeviceTestNormalStateView::timerEvent(event);
        return;
    }
    // Where the system volume can't be read, the slider stays as the user left it.
    if (StreamContext::canGetSystemVolume()) {
        const int volume = streamSystemVolume();
        if (volume != m_volumeSlider->value()) {
            showVolume(volume);
        }
    }
}

SpeakerTestExceptionStateView::SpeakerTestExceptionStateView(StepDeviceTestDialog *host)
    : DeviceTestExceptionStateView(host)
{}

void SpeakerTestExceptionStateView::setupUi()
{
    DeviceTestExceptionStateView::setupUi();
    // The 3 is the speaker's device type, the same number the dialog uses.
    setupDevicePage(3, QStringLiteral("image:url(':/icon/images/icon_speaker_exception_large_hint');"),
                    "speakerNotFoundNegativeEffectHint", "speakerExceptionNegativeEffectHint",
                    QStringLiteral("/res/speaker_solutions_%1.txt"));
}
