/*
 * Shows how loud the chosen microphone is while the user judges it. A local page starts an input
 * test on the stream layer and polls the capture level by timer, while a remote page starts no
 * test and takes its levels from the remote controller's signal. In a trial lesson the sending of
 * the stream is switched on for as long as the page's test runs. The exception page supplies the
 * microphone's texts, icon and solution file to the shared base.
 */
#include "devices/test/microphonetestpages.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "devices/test/uitext.h"
#include "widgets/micpopups.h"
#include "stream/captureadapter.h"
#include "stream/streamcontext.h"
#include "stream/streamsession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

using devicetest::uiText;

MicrophoneTestNormalStateView::MicrophoneTestNormalStateView(StepDeviceTestDialog *host)
    : DeviceKindNormalStateView(host, DeviceKind::microphone())
{}

// The call belongs here because virtual calls from a base class destructor no longer reach this
// class's stopTest.
MicrophoneTestNormalStateView::~MicrophoneTestNormalStateView()
{
    stopTestOnce();
}

// False as soon as the context or the current class is missing, so the page also works outside a
// lesson.
bool MicrophoneTestNormalStateView::isTrialLesson()
{
    ClientContext *context = ClientContext::instance();
    return context && context->currentClass() && context->currentClass()->isExperienceLesson();
}

void MicrophoneTestNormalStateView::setupUi()
{
    DeviceTestNormalStateView::setupUi();
    QVBoxLayout *column =
        addQuestionColumn(uiText("currentMicrophone"), QStringLiteral(":/icon/images/icon_microphone_large_hint"),
                          uiText("microphoneStateQuestion"));
    auto *levelRow = new QWidget(this);
    levelRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    levelRow->setFixedHeight(20);
    auto *levelLayout = new QHBoxLayout(levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(0);
    auto *levelIcon = new QLabel(levelRow);
    levelIcon->setObjectName(QStringLiteral("volumeIndicationIcon"));
    levelIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    levelIcon->setFixedSize(14, 14);
    levelLayout->addWidget(levelIcon, 0, Qt::AlignVCenter);
    levelLayout->addSpacing(10);
    m_levelBar = new VolumeIndication(levelRow);
    m_levelBar->setObjectName(QStringLiteral("volumeIndication"));
    m_levelBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_levelBar->setFixedHeight(20);
    m_levelBar->setLevel(0);
    levelLayout->addWidget(m_levelBar);
    column->addWidget(levelRow);

    followDevices();
    DeviceController *controller = devices();
    if (!isRemotePage()) {
        // Without a controller the test is started with an empty id.
        StreamContext::testInputDevices(controller ? controller->currentMicrophoneId() : QString(), QString(), nullptr);
        // A timer id of 0 or more marks the page as polling; a remote page keeps -1.
        m_levelTimerId = startTimer(500, Qt::CoarseTimer);
    } else if (auto *remote = qobject_cast<RemoteDeviceController *>(controller)) {
        connect(remote, &RemoteDeviceController::signal_remoteVolumeChanged, this,
                &MicrophoneTestNormalStateView::onRemoteMicVolumeChanged);
    }
    // Comes after the base has built the chooser that this locks.
    if (isControlledByAssistant()) {
        disableSelection();
    }
    if (isTrialLesson()) {
        setAgoraSendStreamEnabled(true);
    }
}

void MicrophoneTestNormalStateView::stopTest()
{
    if (m_levelTimerId >= 0) {
        killTimer(m_levelTimerId);
        // Reset so that isPolling turns false and a later timer event can't match the old id.
        m_levelTimerId = -1;
    }
    // Undoes the switch made at the end of setupUi, under the same condition.
    if (isTrialLesson()) {
        setAgoraSendStreamEnabled(false);
    }
    // Empty ids end the input test that setupUi or restartTest began.
    StreamContext::testInputDevices(QString(), QString(), nullptr);
}

void MicrophoneTestNormalStateView::setAgoraSendStreamEnabled(bool enabled)
{
    // Sending can only be switched while a stream context exists; without one the call has no
    // effect.
    if (!StreamContext::current()) {
        return;
    }
    CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
    // The class is compared by its Qt meta-object name, so this code needs no Agora header.
    // qstrcmp returns 0 for equal names, and another capture adapter leaves the stream alone.
    if (camera && qstrcmp(camera->metaObject()->className(), "AgoraCameraCaptureAdapter") == 0 &&
        StreamSession::current()) {
        emit StreamSession::current()->signal_enableSendStream(enabled);
    }
}

// Only the input test moves to the new device; the level timer runs on and picks up the new level
// at its next tick.
void MicrophoneTestNormalStateView::restartTest(const QString &deviceId)
{
    StreamContext::testInputDevices(deviceId, QString(), nullptr);
}

void MicrophoneTestNormalStateView::onRemoteMicVolumeChanged(int level)
{
    m_levelBar->setLevel(level);
}

void MicrophoneTestNormalStateView::timerEvent(QTimerEvent *event)
{
    // Timers other than the level timer belong to the base class.
    if (event->timerId() != m_levelTimerId || isRemotePage()) {
        DeviceTestNormalStateView::timerEvent(event);
        return;
    }
    DeviceController *controller = devices();
    // An unusable microphone, or a missing controller, shows as silence instead of leaving the
    // last level standing.
    m_levelBar->setLevel(controller && controller->isMicrophoneUsable() ? StreamContext::getCaptureSoundLevel() : 0);
}

MicrophoneTestExceptionStateView::MicrophoneTestExceptionStateView(StepDeviceTestDialog *host)
    : DeviceTestExceptionStateView(host)
{}

void MicrophoneTestExceptionStateView::setupUi()
{
    DeviceTestExceptionStateView::setupUi();
    // The 2 is the microphone's device type, the same number the dialog uses.
    setupDevicePage(2, QStringLiteral("image:url(':/icon/images/icon_mic_exception_large_hint');"),
                    "micNotFoundNegativeEffectHint", "micExceptionNegativeEffectHint",
                    QStringLiteral("/res/mic_solutions_%1.txt"));
}
