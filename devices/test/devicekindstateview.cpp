/*
 * Lets one page class serve cameras, microphones and speakers by calling the controller through a
 * table of member pointers. reloadDevices() fills the chooser from the controller, and
 * followDevices() then connects both directions: a user's choice goes to the controller through
 * onDeviceChosen(), and the controller's events come back through onDeviceStateChanged(). The
 * setters are virtual, so on a remote page the same pointers reach RemoteDeviceController and
 * become commands.
 */
#include "devices/test/devicekindstateview.h"

#include "devices/devicecontroller.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

const DeviceKind &DeviceKind::camera()
{
    // The values fill the fields by position, so their order must match the struct. The last one
    // is null because a camera has nothing to unmute after a choice; onDeviceChosen() tests for
    // that.
    static const DeviceKind kind{1,
                                 "camera",
                                 "cameraId_none",
                                 "novideodevice",
                                 &DeviceController::cameraIds,
                                 &DeviceController::cameraNames,
                                 &DeviceController::currentCameraId,
                                 &DeviceController::setCurrentCamera,
                                 nullptr};
    return kind;
}

const DeviceKind &DeviceKind::microphone()
{
    // Here the last entry is set, so choosing a microphone also unmutes it.
    static const DeviceKind kind{2,
                                 "microphone",
                                 "microphoneId_none",
                                 "noaudiodevice",
                                 &DeviceController::microphoneIds,
                                 &DeviceController::microphoneNames,
                                 &DeviceController::currentMicrophoneId,
                                 &DeviceController::setCurrentMicrophone,
                                 &DeviceController::unmuteCurrentMicrophone};
    return kind;
}

const DeviceKind &DeviceKind::speaker()
{
    static const DeviceKind kind{3,
                                 "speaker",
                                 "speakerId_none",
                                 "nospeaker",
                                 &DeviceController::speakerIds,
                                 &DeviceController::speakerNames,
                                 &DeviceController::currentSpeakerId,
                                 &DeviceController::setCurrentSpeaker,
                                 &DeviceController::unmuteCurrentSpeaker};
    return kind;
}

DeviceKindNormalStateView::DeviceKindNormalStateView(StepDeviceTestDialog *host, const DeviceKind &kind)
    : DeviceTestNormalStateView(host)
    , m_kind(kind)
{}

// The chooser is filled before its signal is connected, so the first fill is not taken for a
// user's choice. Call it once per page: a second call would connect again and handle each choice
// twice.
void DeviceKindNormalStateView::followDevices()
{
    reloadDevices();
    connect(this, &DeviceTestNormalStateView::signal_optionChanged, this, &DeviceKindNormalStateView::onDeviceChosen);
    if (DeviceController *controller = devices()) {
        connect(controller, &DeviceController::signal_deviceStateChanged, this,
                &DeviceKindNormalStateView::onDeviceStateChanged);
    }
}

// The title label and main layout must exist already, so setupUi() of the base comes first. The
// returned column belongs to the page's layouts; a caller can add its own controls to it below the
// question.
QVBoxLayout *DeviceKindNormalStateView::addQuestionColumn(const QString &title, const QString &icon,
                                                          const QString &question)
{
    m_titleLabel->setText(title);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_mainLayout->addLayout(row);
    m_mainLayout->addStretch(1);

    auto *iconLabel = new QLabel(this);
    iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    iconLabel->setFixedSize(80, 80);
    iconLabel->setStyleSheet(QStringLiteral("image: url('%1')").arg(icon));
    row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    row->addSpacing(25);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addLayout(column);
    auto *questionLabel = new QLabel(question, this);
    questionLabel->setObjectName(QStringLiteral("deviceStateQuestionLabel"));
    questionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    questionLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(questionLabel);
    return column;
}

// Does nothing while there is no controller or chooser. The names are requested for exactly the
// ids just read, so both lists describe the same set of devices. The placeholder id and text key
// are passed along for a kind without devices.
void DeviceKindNormalStateView::reloadDevices()
{
    DeviceController *controller = devices();
    if (!controller || !m_comboBox) {
        return;
    }
    const QStringList ids = (controller->*m_kind.ids)();
    refill(ids, (controller->*m_kind.names)(ids), (controller->*m_kind.currentId)(),
           QLatin1String(m_kind.placeholderId), m_kind.noDeviceKey);
}

// The base class decides whether another device can be offered; the pop-up only accompanies a
// positive answer, which is returned unchanged.
bool DeviceKindNormalStateView::offerOtherDevice()
{
    const bool offer = DeviceTestNormalStateView::offerOtherDevice();
    if (offer) {
        showDeviceChangePopup(QLatin1String(m_kind.name));
    }
    return offer;
}

void DeviceKindNormalStateView::onDeviceChosen(const QString &deviceId)
{
    DeviceController *controller = devices();
    // Choosing the current device again must not send a command or restart a running test.
    if (!controller || deviceId == (controller->*m_kind.currentId)()) {
        return;
    }
    (controller->*m_kind.setCurrent)(deviceId);
    // The unmute call takes no id and works on the current device, so it has to follow the setter.
    if (m_kind.unmuteCurrent) {
        (controller->*m_kind.unmuteCurrent)();
    }
    // On a remote page the device is not on this computer. The setter above has already sent the
    // change to the student, so no local test is started.
    if (!isRemotePage()) {
        restartTest(deviceId);
    }
}

// The event's own kind is passed beside the page's kind, because the controller reports all three
// kinds through one signal.
void DeviceKindNormalStateView::onDeviceStateChanged(int deviceType, const QString &deviceId, int state)
{
    Q_UNUSED(deviceId)
    followDeviceEvent(m_kind.type, deviceType, state, QLatin1String(m_kind.placeholderId));
}
