#pragma once

#include "foundation/fileutils.h"
#include "platform/os/windowbus.h"

#include <QDir>
#include <QList>
#include <QObject>

#include <memory>

// The OBS recorder as the OBS adapter finds it, inside the test process: its
// window ("HuxOBSWindowClass"), the program folder "obs" in the application
// folder of the moment, and the client's window "HuxWindow" when none is
// registered yet. With these, the adapter's initialize finds the recorder at
// once and starts no program. The messages posted to the recorder are kept
// by number.
class ObsRecorderWindow : public QObject
{
public:
    ObsRecorderWindow()
        : m_window(QStringLiteral("HuxOBSWindowClass"), QStringLiteral("HuxOBS"))
    {
        QDir().mkpath(utility::applicationDirPath() + QStringLiteral("/obs"));
        if (!platform::os::findWindow(QString(), QStringLiteral("HuxWindow"))) {
            m_host = std::make_unique<platform::os::WindowEndpoint>(QStringLiteral("HuxWindow"),
                                                                    QStringLiteral("HuxWindow"));
        }
        connect(&m_window, &platform::os::WindowEndpoint::signal_message, this,
                [this](uint message) { posted << message; });
    }

    QList<uint> posted;

private:
    platform::os::WindowEndpoint m_window;
    std::unique_ptr<platform::os::WindowEndpoint> m_host;
};
