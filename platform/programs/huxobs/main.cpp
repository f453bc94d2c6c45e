// Stand-in of the OBS-based recorder program, installed as "obs/huxobs"
// beside the client with its three data files ("global.ini",
// "profiles/Untitled.ini", "sceneCollection/scenes.xconfig"). It captures
// and publishes nothing: it speaks the recorder's window-message protocol and
// writes down what it was told.
//
//   huxobs -hux (-datapath <data folder> | -portable)
//
// The data folder is <data folder>, or with -portable the program's own
// folder. The recorder registers its window under the class
// "HuxOBSWindowClass" and answers the client's window (the sender of the last
// copy data, else the window titled "HuxWindow") with posted messages whose
// wParam is its own window:
//   - 1036 or 1042 (copy data: record under the stream id) while not
//     publishing: it publishes and answers 1045;
//   - 1038 (re-read "dynamic.ini") while publishing: it answers 1045 again;
//   - 1037 stops publishing; 1040 ends the program with code 0;
//   - 1035 and 1043 are only written down.
//
// Journal: "<data folder>/huxobs-journal.txt", one line per message received,
// appended and flushed at once:
//   <ms since the epoch> post <message> <wParam> <lParam>
//   <ms since the epoch> copydata <dwData> <sender> <payload in hex>
// Control copy data (below) is not written down.
//
// Control hook, for tests:
//   - at start, the file "huxobs.control" beside the program, one setting a
//     line: "window-delay <ms>" registers the window only after that long;
//     "window none" never registers it (the process just runs);
//     "publish never" never answers 1045.
//   - while it runs, copy data of kind 9000 to its window, a text command:
//     "send <message> [<lParam>]" posts that message to the client's window
//     (1041 with a status, 1044, 1045, ...); "hang" stops answering anything
//     (the event loop blocks for good); "crash" ends the program by SIGABRT.
#include "platform/os/windowbus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr quint64 kControl = 9000;

class Recorder : public QObject
{
public:
    Recorder(const QString &dataFolder, bool confirmsPublishing)
        : m_journal(dataFolder + QStringLiteral("/huxobs-journal.txt"))
        , m_confirmsPublishing(confirmsPublishing)
    {
        QDir().mkpath(dataFolder);
        m_journal.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    void showWindow()
    {
        m_window = std::make_unique<platform::os::WindowEndpoint>(QStringLiteral("HuxOBSWindowClass"),
                                                                  QStringLiteral("HuxOBS"));
        connect(m_window.get(), &platform::os::WindowEndpoint::signal_message, this,
                [this](uint message, quint64 wParam, qint64 lParam) { onMessage(message, wParam, lParam); });
        connect(m_window.get(), &platform::os::WindowEndpoint::signal_copyData, this,
                [this](quint64 sender, quint64 dwData, const QByteArray &data) { onCopyData(sender, dwData, data); });
    }

private:
    void write(const QByteArray &line)
    {
        m_journal.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' + line + '\n');
        m_journal.flush();
    }

    void onMessage(uint message, quint64 wParam, qint64 lParam)
    {
        write("post " + QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' ' +
              QByteArray::number(lParam));
        switch (message) {
        case 1037:
            m_publishing = false;
            break;
        case 1038:
            if (m_publishing) {
                confirmPublishing();
            }
            break;
        case 1040:
            // After the bus has answered the sender.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            break;
        default:
            break;
        }
    }

    void onCopyData(quint64 sender, quint64 dwData, const QByteArray &data)
    {
        if (dwData == kControl) {
            control(QString::fromUtf8(data).trimmed());
            return;
        }
        write("copydata " + QByteArray::number(dwData) + ' ' + QByteArray::number(sender) + ' ' + data.toHex());
        if (sender) {
            m_client = sender;
        }
        if ((dwData == 1036 || dwData == 1042) && !m_publishing) {
            m_publishing = true;
            confirmPublishing();
        }
    }

    void control(const QString &command)
    {
        const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("send") && words.size() >= 2) {
            answer(words.at(1).toUInt(), words.value(2).toLongLong());
        } else if (words.value(0) == QLatin1String("hang")) {
            // After this command itself was answered.
            QTimer::singleShot(0, qApp, [] {
                for (;;) {
                    ::pause();
                }
            });
        } else if (words.value(0) == QLatin1String("crash")) {
            QTimer::singleShot(0, qApp, [] { std::abort(); });
        }
    }

    // Posted to the client's window, the recorder's window as wParam.
    void confirmPublishing()
    {
        if (m_confirmsPublishing) {
            answer(1045, 0);
        }
    }

    void answer(uint message, qint64 lParam)
    {
        quintptr client = m_client;
        if (!client || !platform::os::isWindow(client)) {
            client = platform::os::findWindow(QString(), QStringLiteral("HuxWindow"));
        }
        platform::os::postMessage(client, message, m_window ? m_window->handle() : 0, lParam);
    }

    QFile m_journal;
    std::unique_ptr<platform::os::WindowEndpoint> m_window;
    quintptr m_client = 0;
    bool m_publishing = false;
    bool m_confirmsPublishing;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (!arguments.contains(QLatin1String("-hux"))) {
        return 2;
    }
    QString dataFolder = QCoreApplication::applicationDirPath();
    const int dataPathAt = arguments.indexOf(QLatin1String("-datapath"));
    if (dataPathAt > 0 && dataPathAt + 1 < arguments.size()) {
        dataFolder = arguments.at(dataPathAt + 1);
    } else if (!arguments.contains(QLatin1String("-portable"))) {
        return 2;
    }

    int windowDelayMs = 0;
    bool withWindow = true;
    bool confirmsPublishing = true;
    QFile control(QCoreApplication::applicationDirPath() + QStringLiteral("/huxobs.control"));
    if (control.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromUtf8(control.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() == 2 && words.at(0) == QLatin1String("window-delay")) {
                windowDelayMs = words.at(1).toInt();
            } else if (words.size() == 2 && words.at(0) == QLatin1String("window") &&
                       words.at(1) == QLatin1String("none")) {
                withWindow = false;
            } else if (words.size() == 2 && words.at(0) == QLatin1String("publish") &&
                       words.at(1) == QLatin1String("never")) {
                confirmsPublishing = false;
            }
        }
    }

    Recorder recorder(dataFolder, confirmsPublishing);
    if (withWindow) {
        QTimer::singleShot(windowDelayMs, &recorder, [&recorder] { recorder.showWindow(); });
    }
    return app.exec();
}
