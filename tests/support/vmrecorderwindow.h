#pragma once

#include "foundation/fileutils.h"
#include "platform/os/windowbus.h"

#include <QFile>
#include <QList>
#include <QObject>

#include <memory>

// The media SDK's recorder as its adapter finds it, inside the test process:
// its window ("VMRMainWindow"), the program "vmrecorder" in the application
// folder of the moment (an empty file: it is never started), and the
// client's window "HuxWindow" when none is registered yet. With these, the
// adapter's initialize finds the recorder at once and starts no program. The
// messages posted to the recorder are kept by number.
class VmRecorderWindow : public QObject
{
public:
    VmRecorderWindow()
        : m_window(QStringLiteral("VMRecorderWindowClass"), QStringLiteral("VMRMainWindow"))
    {
        QFile program(utility::applicationDirPath() + QStringLiteral("/vmrecorder"));
        if (!program.exists() && program.open(QIODevice::WriteOnly)) {
            program.close();
        }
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
