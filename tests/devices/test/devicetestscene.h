#pragma once

// What the device test dialogs' tests share: the report fakes and a client
// context, the English UI tables, a compositing manager and a real main
// window on the test's X display, the vm service on the VedraMedia stand-in,
// and a device controller whose usable kinds the test chooses.
#include "../devicetestkit.h"
#include "reportserverfixture.h"

#include "app/mainwindow.h"
#include "devices/devicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "stream/streamcontextsignal.h"
#include "widgets/uiresourcemanager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace devicetest {

// The local device controller with the user's kinds chosen by the test
// instead of by the role and class rules.
class ScriptedDevices : public DeviceController
{
    Q_OBJECT

public:
    explicit ScriptedDevices(const QStringList &kinds)
        : m_kinds(kinds)
    {}
    bool canUseCamera() override { return m_kinds.contains(QLatin1String("camera")); }
    bool canUseMicrophone() override { return m_kinds.contains(QLatin1String("microphone")); }
    bool canUseSpeaker() override { return m_kinds.contains(QLatin1String("speaker")); }

private:
    QStringList m_kinds;
};

class DeviceTestScene
{
public:
    DeviceTestScene()
    {
        StreamContextSignal::registerMetaTypes();
        reports = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("streamServerUrl"), QStringLiteral("rtmp://127.0.0.1/live")},
                        {QStringLiteral("appId"), QStringLiteral("app")}});
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        ClientContext::instance()->setLanguage(QStringLiteral("en"));
        // Without a compositing manager every translucent window reads black.
        compositor.start(QStringLiteral("xcompmgr"), QStringList());
        compositor.waitForStarted(30000);
        mainWindow = std::make_unique<MainWindow>();
        mainWindow->setGeometry(0, 0, 1280, 800);
        mainWindow->show();
        exposed = QTest::qWaitForWindowExposed(mainWindow.get());
    }
    ~DeviceTestScene()
    {
        mainWindow.reset();
        endService();
        leave();
        compositor.terminate();
        compositor.waitForFinished(10000);
        reports.reset();
    }

    bool isReady() const { return reports->isReady() && compositor.state() == QProcess::Running && exposed; }

    // The user in a 1v1 class with the vm service on the stand-in's camera-0,
    // microphone-0 and speaker-0.
    static bool enterClass(const QString &role = QStringLiteral("student"))
    {
        VedraMediaSdk::Test::reset();
        if (!enter(role == QLatin1String("teacher") ? QStringLiteral("t1") : QStringLiteral("s1"), role,
                   QStringLiteral("1v1"))) {
            return false;
        }
        ClientContext::instance()->setStreamService(QStringLiteral("vm"));
        return startVm() != nullptr;
    }

    std::unique_ptr<ReportServerFixture> reports;
    QProcess compositor;
    std::unique_ptr<MainWindow> mainWindow;
    bool exposed = false;
};

// The footer's action button whose text is the UI text of the key; the
// footer holds the buttons of the page shown and no others.
inline QPushButton *actionButton(QWidget *dialog, const char *key)
{
    const QString text = UiResourceManager::instance()->getString(QLatin1String(key));
    QWidget *frame = dialog->findChild<QWidget *>(QStringLiteral("actionButtonGroupFrame"));
    const QList<QPushButton *> buttons = frame ? frame->findChildren<QPushButton *>() : QList<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// The texts of the footer's visible buttons, left to right.
inline QStringList actionTexts(QWidget *dialog)
{
    QList<QPushButton *> buttons;
    if (QWidget *frame = dialog->findChild<QWidget *>(QStringLiteral("actionButtonGroupFrame"))) {
        buttons = frame->findChildren<QPushButton *>();
    }
    std::sort(buttons.begin(), buttons.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QStringList texts;
    for (QPushButton *button : buttons) {
        texts << button->text();
    }
    return texts;
}

inline QString text(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

// The stand-in tells the service from the library's thread; these return
// once the device controller lists the change.
inline bool plug(DeviceController *devices, int kind, const char *id, const char *name)
{
    VedraMediaSdk::Test::plugDevice(kind, id, name);
    return QTest::qWaitFor(
        [&] {
            const QStringList ids = kind == 1   ? devices->cameraIds()
                                    : kind == 2 ? devices->microphoneIds()
                                                : devices->speakerIds();
            return ids.contains(QLatin1String(id));
        },
        5000);
}

inline bool unplug(DeviceController *devices, int kind, const char *id)
{
    VedraMediaSdk::Test::unplugDevice(kind, id);
    return QTest::qWaitFor(
        [&] {
            const QStringList ids = kind == 1   ? devices->cameraIds()
                                    : kind == 2 ? devices->microphoneIds()
                                                : devices->speakerIds();
            return !ids.contains(QLatin1String(id));
        },
        5000);
}

} // namespace devicetest
