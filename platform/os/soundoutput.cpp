#include "platform/os/soundoutput.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtDebug>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::os {

namespace {

// Whether a server listens on the local socket: a connect that is refused
// or finds no file costs no more than the look itself.
bool socketTakesConnections(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || size_t(native.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// A server address takes connections: a local socket when one listens there,
// a network address always (it is not tried from here).
bool serverTakesConnections(const QString &address)
{
    if (address.startsWith(QLatin1String("unix:"))) {
        return socketTakesConnections(address.mid(5));
    }
    if (address.startsWith(QLatin1Char('/'))) {
        return socketTakesConnections(address);
    }
    return !address.isEmpty();
}

QStringList defaultServerAddresses()
{
    const QString configured = qEnvironmentVariable("PULSE_SERVER").trimmed();
    if (!configured.isEmpty()) {
        return configured.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    QStringList addresses;
    const QString runtimePath = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimePath.isEmpty()) {
        addresses << runtimePath + QStringLiteral("/native");
    } else if (!runtimeFolder.isEmpty()) {
        addresses << runtimeFolder + QStringLiteral("/pulse/native");
    }
    addresses << QStringLiteral("/run/pulse/native");
    return addresses;
}

} // namespace

SoundOutput soundOutputAt(const QStringList &serverAddresses, const QString &alsaDeviceFolder)
{
    SoundOutput output;
    output.serverAddresses = serverAddresses;
    for (const QString &address : serverAddresses) {
        if (serverTakesConnections(address)) {
            output.soundServer = true;
            break;
        }
    }
    // Playback devices are "pcmC<card>D<device>p"; "c" ends a capture device.
    static const QRegularExpression playback(QStringLiteral("^pcmC\\d+D\\d+p$"));
    const QStringList devices = QDir(alsaDeviceFolder).entryList(QDir::System | QDir::Files);
    for (const QString &device : devices) {
        if (playback.match(device).hasMatch()) {
            output.alsaDevice = true;
            break;
        }
    }
    return output;
}

SoundOutput soundOutput()
{
    return soundOutputAt(defaultServerAddresses(), QStringLiteral("/dev/snd"));
}

void chooseSoundOutput(const char *caller)
{
    const char playerVariable[] = "QT_GSTREAMER_PLAYBIN_AUDIOSINK";
    if (qEnvironmentVariableIsSet(playerVariable)) {
        return;
    }
    const SoundOutput output = soundOutput();
    if (output.soundServer) {
        return;
    }
    const QString servers = output.serverAddresses.join(QStringLiteral(", "));
    if (output.alsaDevice) {
        // The player's automatic output tries the server first, then plays on
        // the device: its warning is about the server.
        qWarning().noquote().nospace() << caller << ": no PulseAudio server at " << servers
                                       << "; sounds play on the ALSA device, and the player's \"Failed to connect\" "
                                          "is about that server";
        return;
    }
    // Where the automatic output would end after failing every device.
    qputenv(playerVariable, "fakesink");
    qInfo().noquote().nospace() << caller << ": no sound output here (no PulseAudio server at " << servers
                                << ", no ALSA playback device): sounds play to no device";
}

} // namespace platform::os
