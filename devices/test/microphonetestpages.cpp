#include "devices/test/microphonetestpages.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "devices/test/uitext.h"
#include "preview/micpopups.h"
#include "stream/captureadapter.h"
#include "stream/streamcontext.h"
#include "stream/streamsession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

using devicetest::uiText;

namespace {
const QString MicrophonePlaceholder = QStringLiteral("microphoneId_none");
}

MicrophoneTestNormalStateView::MicrophoneTestNormalStateView(StepDeviceTestDialog *host)
    : DeviceTestNormalStateView(host)
{}

MicrophoneTestNormalStateView::~MicrophoneTestNormalStateView()
{
    stopTestOnce();
}

bool MicrophoneTestNormalStateView::isTrialLesson()
{
    ClientContext *context = ClientContext::instance();
    return context && context->currentClass() && context->currentClass()->isExperienceLesson();
}

void MicrophoneTestNormalStateView::setupUi()
{
    DeviceTestNormalStateView::setupUi();
    m_titleLabel->setText(uiText("currentMicrophone"));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_mainLayout->addLayout(row);
    m_mainLayout->addStretch(1);

    auto *icon = new QLabel(this);
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    icon->setFixedSize(80, 80);
    icon->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_microphone_large_hint')"));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(25);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *question = new QLabel(uiText("microphoneStateQuestion"), this);
    question->setObjectName(QStringLiteral("deviceStateQuestionLabel"));
    question->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    question->setAlignment(Qt::AlignCenter);
    column->addWidget(question);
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
    row->addLayout(column);

    reloadDevices();
    connect(this, &DeviceTestNormalStateView::signal_optionChanged, this,
            &MicrophoneTestNormalStateView::onMicrophoneChanged);
    DeviceController *controller = devices();
    if (controller) {
        connect(controller, &DeviceController::signal_deviceStateChanged, this,
                &MicrophoneTestNormalStateView::onDeviceStateChanged);
    }
    if (!isRemotePage()) {
        StreamContext::testInputDevices(controller ? controller->currentMicrophoneId() : QString(), QString(), nullptr);
        m_levelTimerId = startTimer(500, Qt::CoarseTimer);
    } else if (auto *remote = qobject_cast<RemoteDeviceController *>(controller)) {
        connect(remote, &RemoteDeviceController::signal_remoteVolumeChanged, this,
                &MicrophoneTestNormalStateView::onRemoteMicVolumeChanged);
    }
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
        m_levelTimerId = -1;
    }
    if (isTrialLesson()) {
        setAgoraSendStreamEnabled(false);
    }
    StreamContext::testInputDevices(QString(), QString(), nullptr);
}

void MicrophoneTestNormalStateView::setAgoraSendStreamEnabled(bool enabled)
{
    if (!StreamContext::current()) {
        return;
    }
    CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
    if (camera && qstrcmp(camera->metaObject()->className(), "AgoraCameraCaptureAdapter") == 0 &&
        StreamSession::current()) {
        emit StreamSession::current()->signal_enableSendStream(enabled);
    }
}

void MicrophoneTestNormalStateView::reloadDevices()
{
    DeviceController *controller = devices();
    if (!controller || !m_comboBox) {
        return;
    }
    const QStringList ids = controller->microphoneIds();
    refill(ids, controller->microphoneNames(ids), controller->currentMicrophoneId(), MicrophonePlaceholder,
           "noaudiodevice");
}

bool MicrophoneTestNormalStateView::offerOtherDevice()
{
    const bool offer = DeviceTestNormalStateView::offerOtherDevice();
    if (offer) {
        showDeviceChangePopup(QStringLiteral("microphone"));
    }
    return offer;
}

void MicrophoneTestNormalStateView::onMicrophoneChanged(const QString &micId)
{
    DeviceController *controller = devices();
    if (!controller || micId == controller->currentMicrophoneId()) {
        return;
    }
    controller->setCurrentMicrophone(micId);
    controller->unmuteCurrentMicrophone();
    if (!isRemotePage()) {
        restartTest(micId);
    }
}

void MicrophoneTestNormalStateView::restartTest(const QString &deviceId)
{
    StreamContext::testInputDevices(deviceId, QString(), nullptr);
}

void MicrophoneTestNormalStateView::onDeviceStateChanged(int deviceType, const QString &deviceId, int state)
{
    Q_UNUSED(deviceId)
    followDeviceEvent(2, deviceType, state, MicrophonePlaceholder);
}

void MicrophoneTestNormalStateView::onRemoteMicVolumeChanged(int level)
{
    m_levelBar->setLevel(level);
}

void MicrophoneTestNormalStateView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_levelTimerId || isRemotePage()) {
        DeviceTestNormalStateView::timerEvent(event);
        return;
    }
    DeviceController *controller = devices();
    m_levelBar->setLevel(controller && controller->isMicrophoneUsable() ? StreamContext::getCaptureSoundLevel() : 0);
}

MicrophoneTestExceptionStateView::MicrophoneTestExceptionStateView(StepDeviceTestDialog *host)
    : DeviceTestExceptionStateView(host)
{}

void MicrophoneTestExceptionStateView::setupUi()
{
    DeviceTestExceptionStateView::setupUi();
    setupDevicePage(2, QStringLiteral("image:url(':/icon/images/icon_mic_exception_large_hint');"),
                    "micNotFoundNegativeEffectHint", "micExceptionNegativeEffectHint",
                    QStringLiteral("/res/mic_solutions_%1.txt"));
}
