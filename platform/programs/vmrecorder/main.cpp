// Stand-in of the media SDK's recorder program, installed as "vmrecorder"
// beside the client. It captures and publishes nothing: it speaks the
// recorder's window-message protocol and writes down what it was told.
//
//   vmrecorder -hux -datapath <data folder>
//
// Its window is titled "VMRMainWindow". It answers the client's window (the
// sender of the last copy data, else the window titled "HuxWindow") with
// posted messages whose wParam is its own window:
//   - 1036, 1042 (copy data: record, the JSON configuration as payload),
//     1050 and 1051 (copy data: microphone or speaker id) are written down;
//   - 1037 stops recording; 1040 ends the program with code 0;
//   - 1035 and 1043 are only written down.
//
// Journal: "<data folder>/vmrecorder-journal.txt", one line per message
// received, appended and flushed at once:
//   <ms since the epoch> post <message> <wParam> <lParam>
//   <ms since the epoch> copydata <dwData> <sender> <payload in hex, "-" when empty>
// Control copy data (below) is not written down.
//
// Control hook, for tests: while it runs, copy data of kind 9000 to its
// window, a text command: "send <message> [<lParam>]" posts that message to
// the client's window (1041 with a status).
#include "platform/os/windowbus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

constexpr quint64 kControl = 9000;

class Recorder : public QObject
{
public:
    explicit Recorder(const QString &dataFolder)
        : m_journal(dataFolder + QStringLiteral("/vmrecorder-journal.txt"))
        , m_window(QStringLiteral("VMRecorderWindowClass"), QStringLiteral("VMRMainWindow"))
    {
        QDir().mkpath(dataFolder);
        m_journal.open(QIODevice::WriteOnly | QIODevice::Append);
        connect(&m_window, &platform::os::WindowEndpoint::signal_message, this,
                [this](uint message, quint64 wParam, qint64 lParam) { onMessage(message, wParam, lParam); });
        connect(&m_window, &platform::os::WindowEndpoint::signal_copyData, this,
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
        if (message == 1040) {
            // After the bus has answered the sender.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
    }

    void onCopyData(quint64 sender, quint64 dwData, const QByteArray &data)
    {
        if (dwData == kControl) {
            const QStringList words = QString::fromUtf8(data).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.value(0) == QLatin1String("send") && words.size() >= 2) {
                answer(words.at(1).toUInt(), words.value(2).toLongLong());
            }
            return;
        }
        write("copydata " + QByteArray::number(dwData) + ' ' + QByteArray::number(sender) + ' ' +
              (data.isEmpty() ? QByteArray("-") : data.toHex()));
        if (sender) {
            m_client = sender;
        }
    }

    void answer(uint message, qint64 lParam)
    {
        quintptr client = m_client;
        if (!client || !platform::os::isWindow(client)) {
            client = platform::os::findWindow(QString(), QStringLiteral("HuxWindow"));
        }
        platform::os::postMessage(client, message, m_window.handle(), lParam);
    }

    QFile m_journal;
    platform::os::WindowEndpoint m_window;
    quintptr m_client = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int dataPathAt = arguments.indexOf(QLatin1String("-datapath"));
    if (!arguments.contains(QLatin1String("-hux")) || dataPathAt < 0 || dataPathAt + 1 >= arguments.size()) {
        return 2;
    }
    Recorder recorder(arguments.at(dataPathAt + 1));
    return app.exec();
}
