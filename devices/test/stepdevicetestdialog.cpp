#include "devices/test/stepdevicetestdialog.h"

#include "devices/assistantdevicecheckcontroller.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

StepDeviceTestDialog::StepDeviceTestDialog(DeviceController *devices, bool inClassRoomTest, QWidget *parent)
    : QDialog(parent)
    , m_devices(devices)
    , m_inClassRoomTest(inClassRoomTest)
{
    setObjectName(QStringLiteral("stepDeviceTestDialog"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setModal(true);
    if (RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance()) {
        m_remote = session->remoteDeviceController() != nullptr;
        connect(session, &RemoteDeviceCheckSession::signal_deviceCheckClosed, this,
                &StepDeviceTestDialog::onRemoteDevicesCheckClosed);
    }
}

void StepDeviceTestDialog::setup()
{
    auto *layout = new QVBoxLayout(this);
    auto *remoteLabel = new QLabel(this);
    remoteLabel->setObjectName(QStringLiteral("remoteLabel"));
    layout->addWidget(remoteLabel);
    setControlledByRemoteAssistant();
}

void StepDeviceTestDialog::setControlledByRemoteAssistant()
{
    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    AssistantDeviceCheckController *assistant = session ? session->assistantController() : nullptr;
    if (!assistant || m_controlledByAssistant) {
        return;
    }
    connect(assistant, &AssistantDeviceCheckController::signal_checkTypeChanged, this,
            &StepDeviceTestDialog::onRemoteCheckTypeChanged);
    m_controlledByAssistant = true;
}

int StepDeviceTestDialog::exec()
{
    const int result = QDialog::exec();
    // Closing the dialog ends a remote check on both sides.
    if (RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance()) {
        if (m_remote || m_controlledByAssistant) {
            session->closeCheckDevices();
        }
    }
    return result;
}

void StepDeviceTestDialog::onRemoteDevicesCheckClosed(const QString &actorId)
{
    qDebug().noquote() << "StepDeviceTestDialog::onRemoteDevicesCheckClosed: actorId=" + actorId;
    if (RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance()) {
        disconnect(session, &RemoteDeviceCheckSession::signal_deviceCheckClosed, this,
                   &StepDeviceTestDialog::onRemoteDevicesCheckClosed);
    }
    close();
}

void StepDeviceTestDialog::onRemoteCheckTypeChanged(StreamDeviceType deviceType)
{
    qDebug().noquote() << "StepDeviceTestDialog::onRemoteCheckTypeChanged:" << deviceType;
    m_currentDeviceType = deviceType;
    emit signal_deviceTypeChanged(deviceType);
}
