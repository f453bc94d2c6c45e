#pragma once

#include "devices/test/deviceteststateview.h"

// Which device a test page chooses among, as the device controller names its
// devices of that kind.
struct DeviceKind
{
    int type = 0;                        // 1 camera, 2 microphone, 3 speaker
    const char *name = nullptr;          // the device-change pop-up's kind
    const char *placeholderId = nullptr; // the chooser's entry when there is no device
    const char *noDeviceKey = nullptr;   // that entry's text
    QStringList (DeviceController::*ids)() const = nullptr;
    QStringList (DeviceController::*names)(const QStringList &ids) const = nullptr;
    QString (DeviceController::*currentId)() const = nullptr;
    void (DeviceController::*setCurrent)(const QString &id) = nullptr;
    // Null for a kind whose choice does not unmute it.
    void (DeviceController::*unmuteCurrent)() = nullptr;

    static const DeviceKind &camera();
    static const DeviceKind &microphone();
    static const DeviceKind &speaker();
};

// The test page of one kind of device: its chooser follows the controller's
// devices of the kind, a choice makes the device current (and heard) and
// restarts the page's live test on it, and a second device on offer is
// pointed out with the device-change pop-up.
class DeviceKindNormalStateView : public DeviceTestNormalStateView
{
    Q_OBJECT

public:
    void reloadDevices() override;
    bool offerOtherDevice() override;

public slots:
    void onDeviceChosen(const QString &deviceId);
    void onDeviceStateChanged(int deviceType, const QString &deviceId, int state);

protected:
    DeviceKindNormalStateView(StepDeviceTestDialog *host, const DeviceKind &kind);

    // Fills the chooser, then follows the user's choices and the
    // controller's device events; from the page's setupUi.
    void followDevices();
    // The page's title, and below the chooser a row of the kind's icon
    // (an image resource) beside a column that starts with the question;
    // the page adds its live test to the column.
    QVBoxLayout *addQuestionColumn(const QString &title, const QString &icon, const QString &question);

private:
    const DeviceKind &m_kind;
};
