#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

class DeviceController;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QVBoxLayout;
class StepDeviceTestDialog;

// One page of the step device test, made by the dialog for its page state
// and device under test and deleted on the next change. Pages hold no
// verdicts: they read the dialog and its device controller and act through
// them. A page is unusable until setupUi has run.
class DeviceTestStateView : public QFrame
{
    Q_OBJECT

public:
    // The host is not owned; the dialog's layout makes the page its child.
    explicit DeviceTestStateView(StepDeviceTestDialog *host);

    virtual void setupUi() = 0;
    // Locks the user's own device choice while an assistant drives the test.
    virtual void disableSelection() = 0;

    StepDeviceTestDialog *host() const { return m_host; }

    // Ends what setupUi started (preview, level polling, test sound) at once,
    // so that the next page's test is never ended by this page's late
    // destruction; runs once, also from the device pages' destructors.
    void stopTestOnce();

protected:
    virtual void stopTest() {}

    // The host's controller, null when the host or the controller is gone.
    DeviceController *devices() const;
    // The user's own devices are being checked by an assistant.
    static bool isControlledByAssistant();

    StepDeviceTestDialog *m_host = nullptr;

private:
    bool m_testStopped = false;
};

// The page that lets the user choose a device and asks whether it works.
// The device pages add their live test.
class DeviceTestNormalStateView : public DeviceTestStateView
{
    Q_OBJECT

public:
    explicit DeviceTestNormalStateView(StepDeviceTestDialog *host);

    void setupUi() override;
    void disableSelection() override;
    // Refills the chooser from the controller without emitting a choice.
    virtual void reloadDevices() = 0;
    // True once per page, and only when the chooser holds more than one
    // device: the user should try another device before giving a verdict.
    virtual bool offerOtherDevice();

    void setDeviceList(const QStringList &ids, const QStringList &names);
    QString currentDeviceId() const;
    // No change when no entry has the id.
    void selectDevice(const QString &id);
    void showDeviceChangePopup(const QString &kind);
    QComboBox *comboBox() const { return m_comboBox; }

signals:
    void signal_optionChanged(const QString &deviceId);

public slots:
    void onOptionChanged(int index);

protected:
    // Fills the chooser with ids, or the placeholder entry without any, and
    // selects currentId, with the chooser's signal cut meanwhile.
    void refill(QStringList ids, QStringList names, const QString &currentId, const QString &placeholderId,
                const char *placeholderKey);
    // A device event of the controller for a page of pageType: refills the
    // list where the event changes it, and when the chosen entry changed
    // restarts a local test on it and tells the dialog (the placeholder as
    // an empty id).
    void followDeviceEvent(int pageType, int deviceType, int state, const QString &placeholderId);
    // Restarts the page's live test on a newly chosen device.
    virtual void restartTest(const QString &deviceId) { Q_UNUSED(deviceId) }
    bool isRemotePage() const;

    QVBoxLayout *m_mainLayout = nullptr;
    QLabel *m_titleLabel = nullptr;
    QComboBox *m_comboBox = nullptr;
    bool m_offered = false;
};

// The page that says what a missing or faulty device means and lists the
// solutions of the language's solution file.
class DeviceTestExceptionStateView : public DeviceTestStateView
{
    Q_OBJECT

public:
    explicit DeviceTestExceptionStateView(StepDeviceTestDialog *host);

    void setupUi() override;
    void disableSelection() override {}

    // The parts of a solution file: its text split at every "*" that ends a
    // line, empty parts dropped. Line ends may be LF or CR LF; a missing or
    // unreadable file has none.
    static QStringList readSolutions(const QString &path);
    QListWidget *solutionList() const { return m_solutionList; }

public slots:
    // The help button frames the user's last resort; it has no action here.
    void onHelp();

protected:
    // The icon, the not-found or exception text by the controller's count
    // of the kind, and the solutions of "<application folder>" + filePattern
    // with %1 the language. Without any device of the kind the page waits for
    // one to appear.
    void setupDevicePage(int deviceType, const QString &iconStyle, const char *notFoundKey, const char *exceptionKey,
                         const QString &filePattern);

protected slots:
    void onDeviceStateChanged(int deviceType, const QString &deviceId, int state);

private:
    int deviceCount() const;
    QString currentDeviceId() const;

    QHBoxLayout *m_mainLayout = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_negativeEffectLabel = nullptr;
    QListWidget *m_solutionList = nullptr;
    int m_deviceType = 0;
};
