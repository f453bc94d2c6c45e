/*
 * Runs the full device test in one modal window, with a row for each kind of device that is both
 * on offer and supported. The constructor connects the controller's events, setup builds the rows,
 * and start fills them, begins the input test and starts the polling timer. User choices go to the
 * controller first and then to StreamContext, while controller events refill the choosers and
 * restart a test when the current device changed. Refills disconnect the choosers' signals so that
 * they do not pass for user choices. exec stops the timer and the test once the modal run has
 * ended.
 */
#include "devices/test/devicetestdialog.h"

#include "model/clientcontext.h"
#include "devices/devicecontroller.h"
#include "devices/test/deviceselectwidget.h"
#include "devices/test/uitext.h"
#include "widgets/micpopups.h"
#include "stream/streamcontext.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

using devicetest::uiText;

namespace {

// The type numbers carried by the controller's state events. Type 0 has no name here;
// onDeviceStateChanged accepts it together with ListsReloaded, for all the lists at once.
constexpr StreamDeviceType Camera = 1;
constexpr StreamDeviceType Microphone = 2;
constexpr StreamDeviceType Speaker = 3;

// The entries of a chooser: the ids in display order with their names, or
// the single placeholder entry without any.
void fillChooser(DeviceSelectWidget *chooser, QStringList ids, QStringList names, const QString &currentId,
                 const char *placeholderId, const char *placeholderKey)
{
    // The lists are taken by value so that the placeholder can be added without touching the
    // caller's copies.
    if (ids.isEmpty()) {
        ids << QLatin1String(placeholderId);
        names << uiText(placeholderKey);
    }
    chooser->setDeviceList(ids, names);
    // If no entry has the current id, as with an id the placeholder does not match, the first
    // entry stays selected.
    chooser->selectDevice(currentId);
}

} // namespace

DeviceTestDialog::DeviceTestDialog(DeviceController *devices, QWidget *parent)
    : DeviceTestWindow(parent, Qt::Dialog, QStringLiteral(":/qss/scripts/device_test_dialog.qss"))
    , m_devices(devices)
{
    resize(400, 200);
    if (devices) {
        // Events can arrive from here on, before setup has created any row, which is why the
        // handlers check their chooser for null as well as the controller.
        connect(devices, &DeviceController::signal_audioMuted, this, &DeviceTestDialog::onAudioMutedChanged);
        connect(devices, &DeviceController::signal_videoMuted, this, &DeviceTestDialog::onVideoMutedChanged);
        connect(devices, &DeviceController::signal_deviceStateChanged, this, &DeviceTestDialog::onDeviceStateChanged);
        connect(devices, &DeviceController::signal_deviceError, this, &DeviceTestDialog::onStreamDeviceError);
        connect(devices, &DeviceController::signal_microphoneEnabled, this, &DeviceTestDialog::onMicrophoneEnabled);
        connect(devices, &DeviceController::signal_cameraEnabled, this, &DeviceTestDialog::onCameraEnabled);
    }
}

DeviceTestDialog::~DeviceTestDialog() = default;

void DeviceTestDialog::setup()
{
    contentLayout()->addSpacing(30);
    auto *title = new QLabel(uiText("deviceTest"), this);
    title->setObjectName(QStringLiteral("deviceTestTitleLabel"));
    contentLayout()->addWidget(title, 0, Qt::AlignHCenter);
    contentLayout()->addSpacing(20);
    m_pagesWidget = new QWidget(this);
    m_pagesWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentLayout()->addWidget(m_pagesWidget);
    // Needs m_pagesWidget, whose layout it creates. Without a controller the list is empty and the
    // window has just its title and buttons.
    createDevicePages(m_devices ? m_devices->testableDevices() : QStringList());
    contentLayout()->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(30, 0, 30, 0);
    buttons->setSpacing(0);
    auto *ok = new QPushButton(uiText("ok"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ok->setFixedHeight(40);
    connect(ok, &QPushButton::clicked, this, &DeviceTestDialog::onDeviceSelected);
    buttons->addWidget(ok);
    buttons->addSpacing(20);
    auto *recheck = new QPushButton(uiText("recheckDevices"), this);
    recheck->setObjectName(QStringLiteral("recheckButton"));
    recheck->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    recheck->setFixedHeight(40);
    connect(recheck, &QPushButton::clicked, this, &DeviceTestDialog::onRecheckDevices);
    buttons->addWidget(recheck);
    contentLayout()->addLayout(buttons);
    contentLayout()->addSpacing(30);

    keepSystemSoundOn();
}

void DeviceTestDialog::createDevicePages(const QStringList &devices)
{
    // Returning before the layout is made leaves the three choosers, the level bar and the slider
    // null, a state the refresh, timer and event code checks for.
    if (devices.isEmpty()) {
        return;
    }
    auto *layout = new QVBoxLayout(m_pagesWidget);
    layout->setContentsMargins(30, 0, 30, 0);
    layout->setSpacing(0);
    // Tells the later rows whether something stands above them, so that the 20 pixel gap comes
    // between rows and not before the first. A speaker row on its own starts at the top.
    bool anyRow = false;
    // A row needs both conditions: the controller lists the kind as testable and the stream layer
    // supports testing it. The other two kinds follow the same pattern.
    if (devices.contains(QLatin1String("camera")) && StreamContext::supportsDeviceTest(QStringLiteral("camera"))) {
        m_cameraSelect = new DeviceSelectWidget(m_pagesWidget, QStringLiteral("camera"));
        m_cameraSelect->setObjectName(QStringLiteral("cameraSelectWidget"));
        m_cameraSelect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(m_cameraSelect);
        anyRow = true;
    }
    if (devices.contains(QLatin1String("microphone")) &&
        StreamContext::supportsDeviceTest(QStringLiteral("microphone"))) {
        if (anyRow) {
            layout->addSpacing(20);
        }
        m_microphoneSelect = new DeviceSelectWidget(m_pagesWidget, QStringLiteral("microphone"));
        m_microphoneSelect->setObjectName(QStringLiteral("microphoneSelectWidget"));
        layout->addWidget(m_microphoneSelect);
        layout->addSpacing(20);
        auto *levelRow = new QWidget(m_pagesWidget);
        levelRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        levelRow->setFixedHeight(20);
        auto *levelLayout = new QHBoxLayout(levelRow);
        levelLayout->setContentsMargins(0, 0, 0, 0);
        levelLayout->setSpacing(0);
        auto *icon = new QLabel(levelRow);
        icon->setObjectName(QStringLiteral("volumeIndicationIcon"));
        icon->setFixedSize(14, 14);
        levelLayout->addWidget(icon, 0, Qt::AlignVCenter);
        levelLayout->addSpacing(10);
        m_volumeIndication = new VolumeIndication(levelRow);
        m_volumeIndication->setObjectName(QStringLiteral("volumeIndication"));
        m_volumeIndication->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_volumeIndication->setFixedHeight(20);
        // The bar rests at zero until timerEvent feeds it the capture level.
        m_volumeIndication->setLevel(0);
        levelLayout->addWidget(m_volumeIndication);
        layout->addWidget(levelRow);
        anyRow = true;
    }
    if (devices.contains(QLatin1String("speaker")) && StreamContext::supportsDeviceTest(QStringLiteral("speaker"))) {
        if (anyRow) {
            layout->addSpacing(20);
        }
        m_speakerSelect = new DeviceSelectWidget(m_pagesWidget, QStringLiteral("speaker"));
        m_speakerSelect->setObjectName(QStringLiteral("speakerSelectWidget"));
        layout->addWidget(m_speakerSelect);
        if (StreamContext::supportsDeviceTest(QStringLiteral("speakerListen"))) {
            layout->addSpacing(12);
            layout->addWidget(makeListenRow());
            m_playingMovie = new QMovie(QStringLiteral(":/gif/images/gif_speaker_playing.gif"), QByteArray(), this);
            // m_listenIcon exists only after makeListenRow has run. The movie is attached here but
            // starts with the first click in playSpeakerToListen.
            m_listenIcon->setMovie(m_playingMovie);
        }
        layout->addSpacing(20);
        layout->addWidget(makeVolumeRow(QStringLiteral("speaker")));
        // A QSlider ends at 99 by default. With a system volume of 100 it would then stay at 99,
        // and timerEvent would see a difference on every tick.
        m_volumeSlider->setRange(0, 100);
    }
}

QWidget *DeviceTestDialog::makeListenRow()
{
    auto *row = new QWidget(m_pagesWidget);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setFixedHeight(38);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto *button = new QPushButton(row);
    button->setObjectName(QStringLiteral("listenButton"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(button, &QPushButton::clicked, this, &DeviceTestDialog::playSpeakerToListen);
    rowLayout->addWidget(button);
    // The text and the icon lie in a layout inside the button. Labels pass mouse presses on to
    // their parent, so a click on either still counts as a click on the button.
    auto *inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    inside->addSpacing(10);
    auto *text = new QLabel(uiText("clickToListen"), button);
    // playSpeakerToListen finds the label by this name to change its text, as no member keeps it;
    // a new name has to be set in both places.
    text->setObjectName(QStringLiteral("listenButtonText"));
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    text->setFixedHeight(20);
    inside->addWidget(text, 0, Qt::AlignVCenter);
    inside->addStretch(1);
    m_listenIcon = new QLabel(button);
    m_listenIcon->setObjectName(QStringLiteral("listenIcon"));
    m_listenIcon->setFixedSize(25, 20);
    inside->addWidget(m_listenIcon, 0, Qt::AlignVCenter);
    inside->addSpacing(5);
    return row;
}

// The prefix goes into the object names of the two icons, so that a style sheet can tell rows
// apart. The slider is left unconnected; showSystemVolume connects it after giving it its first
// value.
QWidget *DeviceTestDialog::makeVolumeRow(const QString &prefix)
{
    auto *row = new QWidget(m_pagesWidget);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setFixedHeight(26);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto *left = new QLabel(row);
    left->setObjectName(prefix + QStringLiteral("AdjustLeftIcon"));
    left->setFixedSize(26, 26);
    rowLayout->addWidget(left, 0, Qt::AlignVCenter);
    rowLayout->addSpacing(5);
    m_volumeSlider = new QSlider(Qt::Horizontal, row);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_volumeSlider->setFixedHeight(20);
    rowLayout->addWidget(m_volumeSlider, 0, Qt::AlignVCenter);
    rowLayout->addSpacing(5);
    auto *right = new QLabel(row);
    right->setObjectName(prefix + QStringLiteral("AdjustRightIcon"));
    right->setFixedSize(26, 26);
    rowLayout->addWidget(right, 0, Qt::AlignVCenter);
    return row;
}

// ---- the window ----

int DeviceTestDialog::exec()
{
    int result = 0;
    // Blocks until the modal run is over. The result is kept in a local variable, which can still
    // be read when the window itself no longer exists.
    const ModalRun run = runModal(&result);
    if (run == ModalRun::Destroyed) {
        // The window went with its parent; its test must not run on.
        StreamContext::stopDeviceTest();
    }
    // After Destroyed no member may be touched, so everything below that uses the timer, m_playing
    // or the controller is kept for a run that ended normally.
    if (run != ModalRun::Ended) {
        return result;
    }
    if (m_timerId >= 0) {
        killTimer(m_timerId);
        // Back to -1, the value start takes to mean that no timer is running.
        m_timerId = -1;
    }
    StreamContext::stopDeviceTest();
    m_playing = false;
    if (m_devices) {
        m_devices->setDevicesTested(true);
    }
    return result;
}

// ---- the test ----

QString DeviceTestDialog::usableMicrophoneId()
{
    // Gives an empty id when there is no controller or the microphone can't be used, so callers
    // can pass the result straight on without a branch of their own.
    return m_devices && m_devices->canUseMicrophone() ? m_devices->currentMicrophoneId() : QString();
}

QString DeviceTestDialog::usableCameraId()
{
    return m_devices && m_devices->canUseCamera() ? m_devices->currentCameraId() : QString();
}

void DeviceTestDialog::start()
{
    if (!m_devices) {
        return;
    }
    // The lists have to be loaded before the choosers are filled from them, and the choosers come
    // before the test.
    if (!m_devices->devicesLoaded()) {
        m_devices->refreshDevices();
    }
    refreshChoosers();
    if (isStreamContextReady()) {
        StreamContext::testInputDevices(usableMicrophoneId(), usableCameraId(),
                                        qobject_cast<QWidget *>(m_devices->testPreviewWidget()));
    }
    m_devices->restoreAudio();
    // Guards against a second timer if start is called again; its id would overwrite the first,
    // which exec could then no longer kill.
    if (m_timerId < 0) {
        m_timerId = startTimer(500, Qt::CoarseTimer);
    }
}

void DeviceTestDialog::refillCamera()
{
    // Filling emits signals as if the user had chosen. With entries A and B and B current, adding
    // A selects it, and onCameraChanged would make A the controller's camera before selectDevice
    // gets to B.
    disconnect(m_cameraSelect, &DeviceSelectWidget::signal_optionChanged, this, &DeviceTestDialog::onCameraChanged);
    const QStringList ids = m_devices->cameraIds();
    fillChooser(m_cameraSelect, ids, m_devices->cameraNames(ids), m_devices->currentCameraId(), "cameraId_none",
                "novideodevice");
    connect(m_cameraSelect, &DeviceSelectWidget::signal_optionChanged, this, &DeviceTestDialog::onCameraChanged);
}

void DeviceTestDialog::refillMicrophone()
{
    // Disconnected for the same reason as in refillCamera; here a false choice would also unmute
    // the microphone and restart the input test.
    disconnect(m_microphoneSelect, &DeviceSelectWidget::signal_optionChanged, this,
               &DeviceTestDialog::onMicrophoneChanged);
    const QStringList ids = m_devices->microphoneIds();
    fillChooser(m_microphoneSelect, ids, m_devices->microphoneNames(ids), m_devices->currentMicrophoneId(),
                "microphoneId_none", "noaudiodevice");
    connect(m_microphoneSelect, &DeviceSelectWidget::signal_optionChanged, this,
            &DeviceTestDialog::onMicrophoneChanged);
}

void DeviceTestDialog::refillSpeaker()
{
    // As with the other two kinds, the slot stays off during the refill. A false choice would make
    // another speaker current and unmute it.
    disconnect(m_speakerSelect, &DeviceSelectWidget::signal_optionChanged, this, &DeviceTestDialog::onSpeakerChanged);
    const QStringList ids = m_devices->speakerIds();
    fillChooser(m_speakerSelect, ids, m_devices->speakerNames(ids), m_devices->currentSpeakerId(), "speakerId_none",
                "nospeaker");
    connect(m_speakerSelect, &DeviceSelectWidget::signal_optionChanged, this, &DeviceTestDialog::onSpeakerChanged);
}

void DeviceTestDialog::showSystemVolume()
{
    if (!m_volumeSlider) {
        return;
    }
    // Without this, showing the volume would run onSpeakerVolumeChanged, which sets the system
    // volume again and stores it as if the user had moved the slider.
    disconnect(m_volumeSlider, &QSlider::valueChanged, this, &DeviceTestDialog::onSpeakerVolumeChanged);
    m_volumeSlider->setValue(streamSystemVolume());
    connect(m_volumeSlider, &QSlider::valueChanged, this, &DeviceTestDialog::onSpeakerVolumeChanged,
            Qt::UniqueConnection);
}

void DeviceTestDialog::updateCameraHint()
{
    if (m_cameraSelect && m_devices) {
        // An empty text hides the hint, so this also removes an old failure message once the state
        // is no longer Error.
        m_cameraSelect->setHint(m_devices->cameraState(QString()) == StreamDeviceWorkingStates::Error
                                    ? uiText("cameraOpenFail")
                                    : QString());
    }
}

void DeviceTestDialog::refreshChoosers()
{
    if (!m_devices) {
        return;
    }
    if (m_cameraSelect) {
        refillCamera();
        // The order matters: for a usable camera setDeviceState clears the hint, so the failure
        // text below has to come after it. For a locked camera setHint ignores that text and the
        // reason for the lock stays.
        m_cameraSelect->setDeviceState(m_devices->isVideoMuted(QString()), m_devices->isCameraEnabled());
        if (m_devices->cameraState(QString()) == StreamDeviceWorkingStates::Error) {
            m_cameraSelect->setHint(uiText("cameraOpenFail"));
        }
    }
    if (m_microphoneSelect) {
        refillMicrophone();
        m_microphoneSelect->setDeviceState(m_devices->isAudioMuted(QString()), m_devices->isMicrophoneEnabled());
    }
    if (m_speakerSelect) {
        refillSpeaker();
        // The speaker row never gets setDeviceState in this window, so its hint is cleared
        // directly.
        m_speakerSelect->setHint(QString());
        showSystemVolume();
    }
}

void DeviceTestDialog::restartInputTest()
{
    if (!m_devices) {
        return;
    }
    // Microphone and camera share a single call, so a restart for one has to name the other as
    // well. The usable ids leave out a device that can't be used.
    StreamContext::testInputDevices(usableMicrophoneId(), usableCameraId(),
                                    qobject_cast<QWidget *>(m_devices->testPreviewWidget()));
}

void DeviceTestDialog::restartSound()
{
    if (m_devices) {
        StreamContext::testSpeaker(m_devices->currentSpeakerId(), DeviceController::speakerTestSoundPath());
    }
}

void DeviceTestDialog::onCameraChanged(const QString &cameraId)
{
    // Choosing the device that is already current changes nothing and must not interrupt the
    // running test.
    if (!m_devices || cameraId == m_devices->currentCameraId()) {
        return;
    }
    // The controller is told first, because updateCameraHint reads the camera state from it and
    // should do so after the change.
    m_devices->setCurrentCamera(cameraId);
    updateCameraHint();
    StreamContext::testInputDevices(usableMicrophoneId(), cameraId,
                                    qobject_cast<QWidget *>(m_devices->testPreviewWidget()));
}

void DeviceTestDialog::onMicrophoneChanged(const QString &micId)
{
    if (!m_devices || micId == m_devices->currentMicrophoneId()) {
        return;
    }
    m_devices->setCurrentMicrophone(micId);
    // Choosing a microphone also unmutes it, and does so before the test restarts on it.
    // onCameraChanged has no such step.
    m_devices->unmuteCurrentMicrophone();
    StreamContext::testInputDevices(micId, usableCameraId(), qobject_cast<QWidget *>(m_devices->testPreviewWidget()));
}

void DeviceTestDialog::onSpeakerChanged(const QString &speakerId)
{
    if (!m_devices || speakerId == m_devices->currentSpeakerId()) {
        return;
    }
    m_devices->setCurrentSpeaker(speakerId);
    m_devices->unmuteCurrentSpeaker();
    // Without a playing sound the choice is just stored, and the next click on the listen button
    // uses it. While one plays it moves to the new speaker, unless the controller's camera check
    // is enabled.
    if (m_playing && !m_devices->isCameraCheckEnabled()) {
        StreamContext::testSpeaker(speakerId, DeviceController::speakerTestSoundPath());
    }
}

void DeviceTestDialog::playSpeakerToListen()
{
    qInfo() << "DeviceTestDialog::playSpeakerToListent";
    if (!m_devices || !m_devices->canUseSpeaker()) {
        return;
    }
    auto *text = findChild<QLabel *>(QStringLiteral("listenButtonText"));
    // One button starts and stops the sound, and m_playing says which comes next. It must change
    // together with the text and the icon, or the label would offer the wrong action.
    if (m_playing) {
        StreamContext::testSpeaker(QString(), QString());
        m_playing = false;
        if (text) {
            text->setText(uiText("clickToListen"));
        }
        if (m_playingMovie && m_playingMovie->state() == QMovie::Running) {
            m_playingMovie->stop();
            // The label lets go of the movie before it gets the still picture, since a stopped
            // movie would leave its last frame there.
            m_listenIcon->setMovie(nullptr);
            m_listenIcon->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_listen');"));
        }
    } else {
        // Both the speaker and the application's own sound are unmuted before playback, so that
        // neither mute hides the test sound.
        m_devices->unmuteCurrentSpeaker();
        m_devices->unmuteAppAudio();
        StreamContext::testSpeaker(m_devices->currentSpeakerId(), DeviceController::speakerTestSoundPath());
        m_playing = true;
        if (text) {
            text->setText(uiText("clickToStopListen"));
        }
        if (m_playingMovie && m_playingMovie->state() != QMovie::Running) {
            m_listenIcon->setStyleSheet(QStringLiteral("image:url('');"));
            m_listenIcon->setMovie(m_playingMovie);
            m_playingMovie->start();
        }
    }
    if (m_volumeSlider) {
        // The slot stays connected here, unlike in showSystemVolume, so if this moves the slider
        // the value just read is also set and stored again.
        m_volumeSlider->setValue(streamSystemVolume());
    }
}

void DeviceTestDialog::onSpeakerVolumeChanged(int value)
{
    // The system volume changes even without a client context; just the stored copy, kept as text
    // under systemVolume, needs one.
    setStreamSystemVolume(value);
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("systemVolume"), QString::number(value));
    }
}

void DeviceTestDialog::onDeviceSelected()
{
    // Locks the window so that no second click or new choice comes in while the choices are saved
    // and the window closes.
    setEnabled(false);
    saveChoices(m_devices);
    close();
}

void DeviceTestDialog::onRecheckDevices()
{
    qInfo() << "DeviceTestDialog::onRecheckDevices";
    // The window stays locked until the lists are reloaded and the choosers refilled.
    // refreshChoosers itself restarts no test; that is done by onDeviceStateChanged when it
    // receives ListsReloaded.
    setEnabled(false);
    if (m_devices) {
        m_devices->reloadDevices();
    }
    refreshChoosers();
    setEnabled(true);
}

void DeviceTestDialog::timerEvent(QTimerEvent *event)
{
    // Timers other than the polling one belong to the base class and are passed on to it.
    if (event->timerId() != m_timerId) {
        DeviceTestWindow::timerEvent(event);
        return;
    }
    if (m_volumeIndication) {
        // An unusable microphone shows an empty bar without asking the stream layer for a level.
        m_volumeIndication->setLevel(
            m_devices && m_devices->isMicrophoneUsable() ? StreamContext::getCaptureSoundLevel() : 0);
    }
    // Picks up volume changes made outside this window. The slider is touched only on a
    // difference, so a tick with equal values costs no reconnect.
    if (m_volumeSlider && StreamContext::canGetSystemVolume() && streamSystemVolume() != m_volumeSlider->value()) {
        showSystemVolume();
    }
}

void DeviceTestDialog::onDeviceStateChanged(StreamDeviceType deviceType, const QString &deviceId,
                                            StreamDeviceWorkingState state)
{
    Q_UNUSED(deviceId)
    if (!m_devices) {
        return;
    }
    // These two states can change the list or the current device, so the chooser is filled again;
    // others merely update the hint.
    const bool refill = state == StreamDeviceWorkingStates::Working || state == StreamDeviceWorkingStates::Closed;
    if (deviceType == Camera && m_cameraSelect) {
        // Read before the refill, which moves the chooser to the controller's current camera. If
        // it showed A and the controller has gone over to B, A differs from B and the test
        // restarts on B; if A is still current, the test runs on undisturbed.
        const QString kept = m_cameraSelect->currentDeviceId();
        if (refill) {
            refillCamera();
        }
        // Having no camera at all takes precedence over a failure to open one. With neither, the
        // hint is cleared.
        m_cameraSelect->setHint(m_devices->cameraCount() == 0 ? uiText("cameraRemoved")
                                : m_devices->cameraState(QString()) == StreamDeviceWorkingStates::Error
                                    ? uiText("cameraOpenFail")
                                    : QString());
        if (m_devices->currentCameraId() != kept) {
            StreamContext::testInputDevices(usableMicrophoneId(), m_devices->currentCameraId(),
                                            qobject_cast<QWidget *>(m_devices->testPreviewWidget()));
        }
    } else if (deviceType == Microphone && m_microphoneSelect) {
        const QString kept = m_microphoneSelect->currentDeviceId();
        if (refill) {
            refillMicrophone();
        }
        m_microphoneSelect->setHint(m_devices->microphoneCount() == 0 ? uiText("microphoneRemoved") : QString());
        // Compares the entry shown before the refill with the controller's current microphone, so
        // the input test restarts just when they differ.
        if (m_devices->currentMicrophoneId() != kept) {
            StreamContext::testInputDevices(m_devices->currentMicrophoneId(), usableCameraId(),
                                            qobject_cast<QWidget *>(m_devices->testPreviewWidget()));
        }
    } else if (deviceType == Speaker && m_speakerSelect) {
        const QString kept = m_speakerSelect->currentDeviceId();
        if (refill) {
            refillSpeaker();
        }
        m_speakerSelect->setHint(m_devices->speakerCount() == 0 ? uiText("speakerRemoved") : QString());
        // A changed speaker matters to the test just while the sound plays; otherwise the next
        // listen click reads the current speaker itself.
        if (m_devices->currentSpeakerId() != kept && m_playing) {
            restartSound();
        }
    } else if (deviceType == 0 && state == StreamDeviceWorkingStates::ListsReloaded) {
        // With all lists replaced, every existing row is refilled and its hint worked out again
        // before any test restarts, so the restarts use the controller's current devices.
        if (m_cameraSelect) {
            refillCamera();
            m_cameraSelect->setHint(m_devices->cameraCount() == 0 ? uiText("cameraRemoved")
                                    : m_devices->cameraState(QString()) == StreamDeviceWorkingStates::Error
                                        ? uiText("cameraOpenFail")
                                        : QString());
        }
        if (m_microphoneSelect) {
            refillMicrophone();
            m_microphoneSelect->setHint(m_devices->microphoneCount() == 0 ? uiText("microphoneRemoved") : QString());
        }
        if (m_speakerSelect) {
            refillSpeaker();
            m_speakerSelect->setHint(m_devices->speakerCount() == 0 ? uiText("speakerRemoved") : QString());
        }
        // One usable input is enough. With a usable camera and a blocked microphone,
        // restartInputTest passes an empty microphone id along with the camera's id.
        if (m_devices->canUseMicrophone() || m_devices->canUseCamera()) {
            restartInputTest();
        }
        if (m_devices->canUseSpeaker() && m_playing) {
            restartSound();
        }
    }
}

void DeviceTestDialog::onStreamDeviceError(int errorCode, const QString &errorString)
{
    qInfo().noquote() << "DeviceTestDialog::onStreamDeviceError: errorCode=" + QString::number(errorCode) +
                             ", errorString=" + errorString;
    // Both known codes end in a camera hint, so without a camera row or a current camera the error
    // is only logged.
    if (!m_cameraSelect || !m_devices || m_devices->currentCameraId().isEmpty()) {
        return;
    }
    // Codes other than 1 and 2 leave the present hint as it is.
    if (errorCode == 1) {
        m_cameraSelect->setHint(uiText("avSdkRenderFail"));
    } else if (errorCode == 2) {
        m_cameraSelect->setHint(uiText("cameraOpenFail"));
    }
}

void DeviceTestDialog::onAudioMutedChanged(bool muted)
{
    if (m_microphoneSelect && m_devices) {
        // The signal brings one half of the state and the controller supplies the other.
        // onMicrophoneEnabled does the reverse, so the row always gets both values together.
        m_microphoneSelect->setDeviceState(muted, m_devices->isMicrophoneEnabled());
    }
}

void DeviceTestDialog::onMicrophoneEnabled(bool enabled)
{
    if (m_microphoneSelect && m_devices) {
        m_microphoneSelect->setDeviceState(m_devices->isAudioMuted(QString()), enabled);
    }
}

void DeviceTestDialog::onVideoMutedChanged(bool muted)
{
    if (m_cameraSelect && m_devices) {
        // Muting locks the camera chooser and shows the reason. Unmuting an enabled camera unlocks
        // it and clears the hint.
        m_cameraSelect->setDeviceState(muted, m_devices->isCameraEnabled());
    }
}

void DeviceTestDialog::onCameraEnabled(bool enabled)
{
    if (m_cameraSelect && m_devices) {
        // Takes the new enabled value from the signal and asks the controller for the mute state,
        // because an enabled camera that is muted must stay locked.
        m_cameraSelect->setDeviceState(m_devices->isVideoMuted(QString()), enabled);
    }
}
