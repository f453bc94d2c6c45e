// Following the local devices: capture adapters told what is usable, sticky
// warnings for removed and failing devices, the mute toasts' unmute action,
// the capture level, voice watching, and this client's answer to an
// assistant's remote device check.

#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/classboardreactions.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/test/stepdevicetestdialog.h"
#include "preview/videoholder.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"
#include "report/reportnetquality.h"
#include "stream/captureadapter.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QTimer>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// The vm service follows a camera change by itself; the others are told.
bool serviceSwitchesCameraItself()
{
    return StreamContextManager::instance()->currentStreamService() == QLatin1String("vm");
}

// Agora drops the camera when its device lists reload.
bool serviceKeepsCameraOnDeviceReload()
{
    return StreamContext::keepsPreviewOnDeviceChange();
}

} // namespace

void ClassBoard::connectReactions()
{
    // Qt::UniqueConnection makes Qt refuse a second identical connection, so the member-function
    // slots still run once per signal if this method is called again. Lambdas cannot be compared
    // that way, so the status lambda below goes without the flag.
    if (mClassController) {
        DeviceController *devices = mClassController->deviceController();
        connect(devices, &DeviceController::signal_deviceStateChanged, this, &ClassBoard::onStreamDeviceStateChanged,
                Qt::UniqueConnection);
        connect(devices, &DeviceController::signal_microphoneMuteChanged, this, &ClassBoard::onMicrophoneMuteChanged,
                Qt::UniqueConnection);
        connect(devices, &DeviceController::signal_speakerMuteChanged, this, &ClassBoard::onSpeakerMuteChanged,
                Qt::UniqueConnection);
        connect(devices, &DeviceController::signal_appAudioMuteChanged, this, &ClassBoard::onAppAudioMuteChanged,
                Qt::UniqueConnection);
    }
    if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
        connect(check, &RemoteDeviceCheckSession::signal_deviceCheckRequest, this,
                &ClassBoard::onRemoteDeviceCheckRequest, Qt::UniqueConnection);
        connect(check, &RemoteDeviceCheckSession::signal_deviceCheckClosed, this,
                &ClassBoard::onRemoteDeviceCheckClosed, Qt::UniqueConnection);
    }
    connectReplayReactions();
    NotificationCenter *hub = NotificationCenter::instance();
    // The replay and the experience lesson's end follow the class's progress.
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, [this](const ClassEntry *entry) {
        // The hub reports on classes in general, so anything but the board's current class is
        // dropped.
        if (!entry || entry != mCurrentClass) {
            return;
        }
        // At status 3 the replay check is skipped when the replay already expects this lesson,
        // which avoids scheduling it again on repeated updates. Status 2 starts the experience
        // lesson's timer, which the class start signal below does as well.
        if (entry->status() == 3 && mReplay.expectedLesson() != entry->lessonId()) {
            scheduleReplayCheck();
        } else if (entry->status() == 2) {
            startExperienceLessonAutoEndClassTimer();
        }
    });
    connect(hub, &NotificationCenter::signal_classStarted, this, &ClassBoard::startExperienceLessonAutoEndClassTimer,
            Qt::UniqueConnection);
    // Connected after classEnd, so it runs once the role board's own end
    // handling is done.
    connect(hub, &NotificationCenter::signal_classEnd, this, &ClassBoard::followClassEnd, Qt::UniqueConnection);
}

void ClassBoard::followClassEnd(const ClassEntry *entry)
{
    if (!entry || entry != mCurrentClass.data()) {
        return;
    }
    // The assessment page runs the replay check once it closed.
    const ClientContext *context = ClientContext::instance();
    if (context && context->configParam(QStringLiteral("isEvaluate")) == QLatin1String("true")) {
        // The timer lets the class end signal finish its delivery before the dialog opens from the
        // event loop. With the board as its context, the call is dropped if the board is destroyed
        // first.
        QTimer::singleShot(1, this, &ClassBoard::popAssessmentDialog);
    } else {
        scheduleReplayCheck();
    }
}

void ClassBoard::onAudioMuted(bool muted)
{
    qInfo() << "ClassBoard::onAudioMuted:" << muted;
    if (!mClassController) {
        return;
    }
    // The argument is just logged. What counts is whether the controller finds the microphone
    // usable at this moment, and that value goes to recording and capture alike.
    const bool usable = mClassController->deviceController()->isMicrophoneUsable();
    // Recording is updated before the class status is looked at, so it follows the microphone
    // outside a running class too. A document recording takes precedence over record mode 1.
    if (mDocRecording) {
        DocRecorder::instance()->enableMicRecord(usable);
    } else if (mClassController->recordMode() == 1) {
        RecordAdapter::instance()->enableMicRecord(usable);
    }
    const ClientContext *context = ClientContext::instance();
    const bool sessionAfterJoin =
        context && context->configParam(QStringLiteral("streamSessionEnabledAfterJoinClass")) == QLatin1String("true");
    // Unless the option is "true", stream audio is left alone in any status but 2. At status 1
    // without it, a recorder still hears of the change but the captures do not.
    if (!sessionAfterJoin && currentClassStatus() != 2) {
        return;
    }
    mCaptures.enableAudio(usable);
}

void ClassBoard::onVideoMuted(bool muted)
{
    qInfo() << "ClassBoard::onVideoMuted:" << muted;
    // Unlike audio, the camera follows in any class status, as long as there is a capture to tell.
    if (mClassController && cameraCapture()) {
        cameraCapture()->enableVideo(mClassController->deviceController()->isCameraUsable());
    }
}

void ClassBoard::onCaptureVolumeIndication(int volume)
{
    if (volume == mLastCaptureVolume) {
        return;
    }
    // Kept, so that a level that did not change is not passed on again.
    mLastCaptureVolume = volume;
    // The user's own seat comes first. The core video gets the level just when it is showing this
    // client's camera, since otherwise the meter would move on someone else's picture.
    if (mOwnCameraSeat) {
        emit mOwnCameraSeat->signal_volumeChanged(volume);
    } else if (mCoreVideoHolder && cameraCapture() && mCoreVideoHolder->source() == cameraCapture()) {
        emit mCoreVideoHolder->signal_volumeChanged(volume);
    }
}

void ClassBoard::streamQualityChanged(StreamQuality quality)
{
    const ClientContext *context = ClientContext::instance();
    // Without a logged-in user the quality is dropped.
    if (context && context->currentUser()) {
        ReportNetQuality::instance()->setStreamQuality(quality);
    }
}

void ClassBoard::onStreamDeviceStateChanged(StreamDeviceType type, const QString &deviceId,
                                            StreamDeviceWorkingState state)
{
    qInfo().noquote() << QStringLiteral("ClassBoard::onStreamDeviceStateChanged: type=%1, deviceId=%2, state=%3")
                             .arg(int(type))
                             .arg(deviceId)
                             .arg(int(state));
    if (!mClassController) {
        return;
    }
    DeviceController *devices = mClassController->deviceController();
    // This switch stops the handling for microphones and speakers too, not just for cameras.
    if (!devices->isCameraCheckEnabled()) {
        return;
    }
    bool cameraAffected = false;
    bool microphoneAffected = false;
    // While the device test dialog is open no sticky warning is raised, but existing ones can
    // still be closed.
    const bool noDialog = !mDeviceCheck.testDialog();
    // The speaker in use by the stream is compared with the controller's choice once, before
    // onSpeakerDeviceChanged can alter either.
    const QString streamSpeaker = StreamContext::getCurrentSpeaker();
    const bool speakerDiffers = streamSpeaker != devices->currentSpeakerId();
    // The branches below read kind 1 as camera, 2 as microphone and 3 as speaker.
    const int kind = int(type);
    const int working = int(state);
    if (working == 2) {
        if (kind == 1) {
            // Losing a device matters to the capture only if it was using it, while the warning
            // depends on none being left. With two cameras, unplugging the one in use raises no
            // warning but still marks the camera as affected.
            cameraAffected = mCaptures.cameraUses(deviceId);
            if (devices->cameraCount() == 0 && noDialog) {
                setPersistentToast(QStringLiteral("cameraRemoved"), true);
            }
        } else if (kind == 2) {
            microphoneAffected = mCaptures.microphoneUses(deviceId);
            if (devices->microphoneCount() == 0 && noDialog) {
                setPersistentToast(QStringLiteral("microphoneRemoved"), true);
            }
        } else if (kind == 3) {
            if (speakerDiffers) {
                onSpeakerDeviceChanged();
            }
            if (devices->speakerCount() == 0 && noDialog) {
                setPersistentToast(QStringLiteral("speakerRemoved"), true);
            }
        }
    } else if (working == 1) {
        if (kind == 1) {
            // A device that becomes available counts only if it is the controller's current one.
            // Another camera plugged in beside it neither closes the warning nor touches the
            // capture.
            if (cameraCapture() && devices->currentCameraId() == deviceId) {
                cameraAffected = true;
                setPersistentToast(QStringLiteral("cameraRemoved"), false);
            }
        } else if (kind == 2) {
            // Screen capture can carry the microphone as well, so either capture is enough here.
            if ((cameraCapture() || screenCapture()) && devices->currentMicrophoneId() == deviceId) {
                microphoneAffected = true;
                setPersistentToast(QStringLiteral("microphoneRemoved"), false);
            }
        } else if (kind == 3) {
            if (speakerDiffers) {
                onSpeakerDeviceChanged();
            }
            setPersistentToast(QStringLiteral("speakerRemoved"), false);
        }
    } else if (working == 5) {
        if (kind == 1) {
            // State 5 does not look at deviceId but compares the controller's current device with
            // the one captured. If the capture holds camera A and the current one is B, the camera
            // is affected and its warning closes; an empty current id raises the warning instead.
            if (cameraCapture() && !mCaptures.cameraUses(devices->currentCameraId())) {
                cameraAffected = true;
                setPersistentToast(QStringLiteral("cameraRemoved"), devices->currentCameraId().isEmpty() && noDialog);
            }
        } else if (kind == 2) {
            const QString current = devices->currentMicrophoneId();
            if (cameraCapture() && !mCaptures.microphoneUses(current)) {
                microphoneAffected = true;
                setPersistentToast(QStringLiteral("microphoneRemoved"), current.isEmpty() && noDialog);
            }
        } else if (kind == 3) {
            if (speakerDiffers) {
                // If the stream has no speaker yet, the warning keeps its state, but the speaker
                // change is still followed.
                if (!streamSpeaker.isEmpty()) {
                    setPersistentToast(QStringLiteral("speakerRemoved"), devices->speakerCount() == 0 && noDialog);
                }
                onSpeakerDeviceChanged();
            }
        }
    } else if ((working == 3 || working == 4) && noDialog) {
        static const char *const keys[] = {"cameraException", "microphoneException", "speakerException"};
        // The keys are ordered by kind, so kind 3 reads index 2. The range test keeps other kinds
        // from reading outside the array.
        if (kind >= 1 && kind <= 3) {
            setPersistentToast(QLatin1String(keys[kind - 1]), true);
        }
    }
    // An event carries one kind, so at most one of the two flags is set per call.
    if (cameraAffected || microphoneAffected) {
        onInputDeviceChanged();
    }
    if (microphoneAffected) {
        devices->unmuteCurrentMicrophone();
    }
    // Two cases call for a reopen: the camera in use changed and the service does not follow by
    // itself, or state 5 arrived on a service that drops its camera then. The second case ignores
    // the kind, so a state 5 for a microphone can reopen the camera too.
    const bool restart = cameraCapture() && ((cameraAffected && !serviceSwitchesCameraItself()) ||
                                            (!serviceKeepsCameraOnDeviceReload() && working == 5));
    // A camera that is muted or otherwise not usable stays closed.
    if (restart && devices->isCameraUsable()) {
        mCaptures.reopenCamera();
    }
}

void ClassBoard::onStreamDeviceStatusChanged(const QString &userId, StreamType streamType, StreamDeviceStatus status)
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    // Only status 1 of this client's own streams is of interest. It closes the exception warning
    // raised for states 3 and 4 in onStreamDeviceStateChanged, with stream type 1 for the camera
    // and 2 for the microphone.
    if (!user || user->id() != userId || int(status) != 1) {
        return;
    }
    if (streamType == 1) {
        setPersistentToast(QStringLiteral("cameraException"), false);
    } else if (streamType == 2) {
        setPersistentToast(QStringLiteral("microphoneException"), false);
    }
}

namespace {

// A stays-until-closed toast whose action button unmutes the device.
void showMuteToast(const QString &actionKey, const QString &textKey, bool show, void (DeviceController::*unmute)(),
                   DeviceController *devices)
{
    ToastTipManager *toasts = ToastTipManager::instance();
    // Without a controller the button would have nothing to call, so the toast is closed as if the
    // device were not muted.
    if (!show || !devices) {
        toasts->closeManualToast(actionKey);
        return;
    }
    ManualToastAction *action = toasts->findManualAction(actionKey);
    // The action is looked up by key and connected only when newly created. Connecting it on each
    // mute would run the unmute several times for one click.
    if (!action) {
        action = toasts->createManualAction(actionKey, uiString(QStringLiteral("unmuteDevice")));
        QObject::connect(action, &ManualToastAction::signal_doAction, devices, unmute);
    }
    toasts->makeToast(2, uiString(textKey), 0, action);
}

} // namespace

void ClassBoard::onMicrophoneMuteChanged(bool muted)
{
    qInfo() << "ClassBoard::onMicrophoneMuteChanged:" << muted;
    const int status = currentClassStatus();
    // The microphone warning is limited to class status 1 and 2. In any other status a mute closes
    // a toast that is still open, whereas the speaker and app audio toasts below follow their mute
    // state alone.
    const bool show = muted && (status == 1 || status == 2);
    showMuteToast(QStringLiteral("micDeviceMuteAction"), QStringLiteral("microphoneIsMuted"), show,
                  &DeviceController::unmuteCurrentMicrophone,
                  mClassController ? mClassController->deviceController() : nullptr);
}

void ClassBoard::onSpeakerMuteChanged(bool muted)
{
    qInfo() << "ClassBoard::onSpeakerMuteChanged:" << muted;
    showMuteToast(QStringLiteral("speakerDeviceMuteAction"), QStringLiteral("speakerIsMuted"), muted,
                  &DeviceController::unmuteCurrentSpeaker,
                  mClassController ? mClassController->deviceController() : nullptr);
}

void ClassBoard::onAppAudioMuteChanged(bool muted)
{
    qInfo() << "ClassBoard::onAppAudioMuteChanged:" << muted;
    showMuteToast(QStringLiteral("appAudioMuteAction"), QStringLiteral("appAudioIsMuted"), muted,
                  &DeviceController::unmuteAppAudio, mClassController ? mClassController->deviceController() : nullptr);
}

void ClassBoard::voiceWatch(bool on)
{
    // Plain voice watching also tells the stream session about the camera stream.
    voiceWatchWithControl(on, true);
}

void ClassBoard::voiceWatchWithControl(bool on, bool control)
{
    qInfo() << "ClassBoard::voiceWatch,bEnabled" << on;
    if (mClassController) {
        // The controller and the captures switch whatever control says; control only decides
        // whether the camera stream is announced or removed afterwards.
        mClassController->deviceController()->setVoiceWatch(on);
    }
    mCaptures.setVoiceWatch(on);
    if (on) {
        if (control) {
            announceCameraStream(2);
        }
        return;
    }
    if (control && mClassController) {
        // Switching off withdraws this client's camera stream from the session, the counterpart of
        // the announcement made when switching on.
        if (StreamSession *session = StreamSession::current()) {
            session->removeStream(mClassController->cameraStreamId());
        }
    }
}

// ---------------------------------------------------------------------------
// Remote device check, checked side

void ClassBoard::onRemoteDeviceCheckRequest(const QString &userId, const QString &userType)
{
    qInfo().noquote() << "ClassBoard::onRemoteDeviceCheckRequest: userId=" + userId + ",userType=" + userType;
    RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
    if (!check) {
        return;
    }
    // A user who is already testing devices is not asked: the check is accepted at once, and the
    // toast appears only if the running test could be handed over.
    if (mDeviceCheck.testDialog()) {
        qInfo() << "--accept, the user is tesing device";
        check->acceptCheckDevices(userId, userType);
        if (mDeviceCheck.handTestToAssistant()) {
            showToast(QStringLiteral("deviceCheckByRemoteAssistant"), 3000);
        }
        return;
    }
    // The open prompt keeps processing events, so another request can arrive while it waits. That
    // one returns without a reply, and no second prompt is stacked on the first.
    if (mDeviceCheck.isAsking()) {
        return;
    }
    MainWindowBase *window = MainWindowBase::instance();
    // The question needs a modal dialog. If none can be shown now, the requester gets a refusal
    // instead of waiting for an answer.
    if (!window || !window->canShowModalDialog()) {
        check->rejectCheckDevices(userId);
        return;
    }
    // Both are taken before ask() so that the state afterwards can be compared with them. The
    // QPointer turns null if the board is deleted meanwhile, and no member may be touched until
    // that has been checked.
    const QPointer<ClassBoard> self(this);
    const ClassEntry *before = mCurrentClass.data();
    const RemoteDeviceCheckPrompt::Answer answer = mDeviceCheck.ask();
    // The prompt ran its own event loop: the board or its class may be gone.
    if (answer == RemoteDeviceCheckPrompt::Answer::Gone || !stillHasClass(self, before)) {
        return;
    }
    const bool accepted = answer == RemoteDeviceCheckPrompt::Answer::Accepted;
    qInfo() << "--accept" << accepted;
    // The session is fetched again because it may have changed while the prompt was open. The
    // acceptance is sent before the test dialog opens, so the requester's answer does not wait for
    // the dialog.
    if (RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance()) {
        if (accepted) {
            session->acceptCheckDevices(userId, userType);
            showDeviceTestDialog(true);
        } else {
            session->rejectCheckDevices(userId);
        }
    }
}

void ClassBoard::onRemoteDeviceCheckClosed(const QString &userId)
{
    qInfo().noquote() << "ClassBoard::onRemoteDeviceCheckClosed:" + userId;
    // Withdrawing an unanswered prompt comes first, as no check has begun then. Otherwise the
    // message depends on whether the session still has a remote device controller.
    if (mDeviceCheck.withdraw()) {
        showToast(QStringLiteral("remoteCheckDeviceRequestStop"), 3000);
        return;
    }
    RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
    if (check && check->remoteDeviceController()) {
        showToast(QStringLiteral("remoteUserCloseCheckDevice"), 3000);
        return;
    }
    showToast(QStringLiteral("remoteCheckDeviceClosed"), 3000);
}
