// The teacher board's recording: the document-area recorder and the
// recorders' states and failures.
#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboardheaderbar.h"
#include "model/classcontroller.h"
#include "im/classboardcommands.h"
#include "model/user.h"
#include "model/plugincontext.h"
#include "documents/web/webpptadapter.h"
#include "devices/devicecontroller.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/onlinedocsession.h"
#include "im/onlinelistcommunicator.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"
#include "report/reportcatalogue.h"
#include "report/recordstatereporter.h"
#include "stream/captureadapter.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

// How the tip appears depends on m_recordHintTimerId: at -1 it is shown at once, with another id
// the error is parked in m_pendingNetworkError, which onVmCaptureAdapterNetworkResume clears when
// the network returns. The header's recording mark goes off either way, but just while the class
// is ongoing.
void TeacherClassBoard::onVmCaptureAdapterNetworkError()
{
    if (m_recordHintTimerId == -1) {
        ::showToast(0, uiString(QStringLiteral("obs_failedToConnectRTMPServer")), 5000);
    } else {
        m_pendingNetworkError = true;
    }
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(false);
    }
}

void TeacherClassBoard::onVmCaptureAdapterNetworkResume()
{
    m_pendingNetworkError = false;
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(true);
    }
}

// Sets up the DocRecorder singleton from the class controller and its devices, then starts it.
// With checkMode the start goes ahead just for record modes 2 and 3; onDesktopRecordFailed passes
// false to start it whatever the mode is.
void TeacherClassBoard::startDocRecord(bool checkMode)
{
    qInfo().nospace() << "TeacherClassBoard::startDocRecord:" << checkMode;
    // Without a class controller the mode counts as 0, so a checked start ends below while an
    // unchecked one goes on with empty settings.
    const int mode = mClassController ? mClassController->recordMode() : 0;
    if (checkMode && mode != 2 && mode != 3) {
        return;
    }
    DocRecorder *recorder = DocRecorder::instance();
    if (!recorder) {
        qInfo() << "--doc recorder does not exists";
        return;
    }
    qInfo() << "TeacherClassBoard::startDocRecord:vedra doc mode";
    ClientContext *context = ClientContext::instance();
    recorder->setRecordServers(context ? context->configParam(QStringLiteral("recordServerUrls")) : QString(),
                               mRecordServerUrl);
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    // A missing device controller gives empty device ids and turns microphone recording off, but
    // does not keep the recording from starting.
    recorder->setMicrophone(devices ? devices->currentMicrophoneId() : QString());
    recorder->enableMicRecord(devices && devices->isMicrophoneUsable());
    recorder->setSpeaker(devices ? devices->currentSpeakerId() : QString());
    recorder->setCaptureWidget(mWhiteBoardPanel.data(), docRecordArea());
    if (mClassController) {
        // The controller's bitrate is multiplied by 1000 on the way: a value of 500 reaches the
        // recorder as 500000.
        recorder->setFrameRateAndBitrate(mClassController->recordFps(), mClassController->recordVideoBitrate() * 1000);
    }
    recorder->start(mClassController ? mClassController->makeRecordStreamId() : QString());
    // From here on followDocRecordArea reacts to the areas' events; until the flag is set it
    // returns at once.
    mDocRecording = true;
}

// The slide frame wins while it is visible, otherwise the core video frame is taken without asking
// whether it is shown. Qt's isVisible() is also false while a parent widget is hidden.
QWidget *TeacherClassBoard::docRecordArea() const
{
    if (mSliderFrame && mSliderFrame->isVisible()) {
        return mSliderFrame;
    }
    return mCoreVideoFrame;
}

// Points the recorder at the right area again when the slide or core video frame is moved,
// resized, shown or hidden. The area is looked up afresh instead of being taken from watched,
// because a Hide on one frame can mean that the other is now the one to record.
void TeacherClassBoard::followDocRecordArea(const QObject *watched, const QEvent *event)
{
    // A null watched has to be turned away first: it would compare equal to a frame pointer that
    // is itself null.
    if (!mDocRecording || !watched || (watched != mSliderFrame && watched != mCoreVideoFrame)) {
        return;
    }
    // A content resize or full screen reaches the areas once their layout
    // has placed them; a switch between slide and core video shows one area
    // and hides the other.
    const QEvent::Type type = event->type();
    if (type != QEvent::Resize && type != QEvent::Move && type != QEvent::Show && type != QEvent::Hide) {
        return;
    }
    if (DocRecorder *recorder = DocRecorder::instance()) {
        recorder->setCaptureWidget(mWhiteBoardPanel.data(), docRecordArea());
    }
}

// The header mark needs an ongoing class, but the report goes out in any class state. The lasting
// connection tip, put up by desktop code 4 or document-area code 1, is taken down here once a
// recording has started.
void TeacherClassBoard::onRecordStarted(int recordMode)
{
    qInfo() << "TeacherClassBoard::onRecordStarted";
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(true);
    }
    m_recordStateReporter->onRecordStart(recordMode);
    setPersistentToast(QStringLiteral("obs_failedToConnectRTMPServer"), false);
}

void TeacherClassBoard::onRecordStopped(int recordMode)
{
    qInfo() << "TeacherClassBoard::onRecordStopped";
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(false);
    }
    m_recordStateReporter->onRecordStop(recordMode);
}

// Keeps the new address for the next startDocRecord and in the local data. A recorder that is
// already running is not set up again here.
void TeacherClassBoard::onRecordServerChanged(const QString &url)
{
    qInfo().nospace().noquote() << "TeacherClassBoard::onRecordServerChanged:" << url;
    mRecordServerUrl = url;
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("recordServerUrl"), url);
    }
    reportRecordServerChanged(QStringLiteral("record_server_changed"), QString(), url, 0);
}

// Works down a ladder of recorders. Code 4 leaves the desktop recorder in place with a tip;
// another code stops it and tries the VM recorder, then the document-area recorder. With code 2
// and switchToVmRecorder() returning false, for example, the path ends in startDocRecord(false).
void TeacherClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg)
{
    qInfo().nospace().noquote() << "TeacherClassBoard::onDesktopRecordFailed:" << code << ",errorMsg:" << errorMsg;
    // A class being left records nothing more: its fallbacks would start a
    // recording that no class ends.
    if (isExiting() || !mCurrentClass) {
        return;
    }
    m_recordStateReporter->onRecordError(code, errorMsg);
    if (code == 4) {
        // The recorder keeps trying its server: only the lasting tip.
        setPersistentToast(QStringLiteral("obs_failedToConnectRTMPServer"), true);
        return;
    }
    RecordAdapter *desktop = RecordAdapter::instance();
    // The desktop recorder is stopped and uninitialised before the switch, so that it is out of
    // the way when its replacement starts.
    desktop->stopRecord(true);
    desktop->uninitialize();
    if (RecordAdapter::switchToVmRecorder()) {
        // The new recorder has to be configured before startRecord(). Returning afterwards keeps
        // the document recorder from being started as well.
        configClientRecorder();
        startRecord();
        return;
    }
    m_recordStateReporter->reset();
    m_recordStateReporter->startRecord(mClassController ? mClassController->recordMode() : 0);
    // False skips the mode check. The class may have a mode other than 2 or 3, and a checked start
    // would then end this last fallback without a recording.
    startDocRecord(false);
}

// Reports the failure and puts up a lasting tip for code 1 (server) or code 2 (microphone or
// speaker); other codes are just reported. No further recorder is tried from here.
void TeacherClassBoard::onDocAreaRecordFailed(int code, const QString &errorMsg)
{
    qInfo().nospace().noquote() << "TeacherClassBoard::onDocAreaRecordFailed:" << code << ",errorMsg:" << errorMsg;
    m_recordStateReporter->onRecordError(code, errorMsg);
    if (code == 1) {
        setPersistentToast(QStringLiteral("obs_failedToConnectRTMPServer"), true);
    } else if (code == 2) {
        setPersistentToast(QStringLiteral("vm_failedToOpenMicrophoneOrSpeaker"), true);
    }
}
