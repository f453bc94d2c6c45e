// Where the machine can play a sound, and the client's choice of output for
// Qt's media player: a machine without a sound server or device plays its
// sounds to no device, without the player's bare "Failed to connect" warning.
#include "environmentoverride.h"
#include "logcapture.h"

#include "platform/os/soundoutput.h"

#include <QFile>
#include <QLocalServer>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket file nobody listens on any more, as a server that was killed
// leaves it: a connect is refused.
bool makeDeadSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound && QFile::exists(path);
}

} // namespace

class TestSoundOutput : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QLocalServer> m_server;

    QString listening() const { return m_server->fullServerName(); }
    QString dead() const { return m_dir.filePath(QStringLiteral("dead")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_server = std::make_unique<QLocalServer>();
        QVERIFY(m_server->listen(m_dir.filePath(QStringLiteral("listening"))));
        QVERIFY(makeDeadSocket(dead()));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("alsa-playback")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("alsa-capture")));
        for (const char *device : {"alsa-playback/controlC0", "alsa-playback/pcmC0D0c", "alsa-playback/pcmC1D3p",
                                   "alsa-capture/controlC0", "alsa-capture/pcmC0D0c"}) {
            QFile file(m_dir.filePath(QLatin1String(device)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // A server counts when one of the addresses takes a connection (a
    // network address is not tried); a device when the folder holds a
    // playback one.
    void whatTheMachineOffers_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("alsaFolder");
        QTest::addColumn<bool>("soundServer");
        QTest::addColumn<bool>("alsaDevice");
        QTest::newRow("a listening server") << QStringList{QStringLiteral("listening")} << QString() << true << false;
        QTest::newRow("one written with unix:")
            << QStringList{QStringLiteral("unix:listening")} << QString() << true << false;
        QTest::newRow("a killed server's socket") << QStringList{QStringLiteral("dead")} << QString() << false << false;
        QTest::newRow("no socket") << QStringList{QStringLiteral("missing")} << QString() << false << false;
        QTest::newRow("the second listens")
            << QStringList{QStringLiteral("dead"), QStringLiteral("unix:listening")} << QString() << true << false;
        QTest::newRow("a network server")
            << QStringList{QStringLiteral("tcp:127.0.0.1:4713")} << QString() << true << false;
        QTest::newRow("no server, a playback device")
            << QStringList{QStringLiteral("dead")} << QStringLiteral("alsa-playback") << false << true;
        QTest::newRow("no server, capture only")
            << QStringList{QStringLiteral("dead")} << QStringLiteral("alsa-capture") << false << false;
        QTest::newRow("nothing at all") << QStringList() << QStringLiteral("missing") << false << false;
    }

    void whatTheMachineOffers()
    {
        QFETCH(QStringList, servers);
        QFETCH(QString, alsaFolder);
        QFETCH(bool, soundServer);
        QFETCH(bool, alsaDevice);
        QStringList addresses;
        for (const QString &server : servers) {
            if (server.startsWith(QLatin1String("tcp:"))) {
                addresses << server;
            } else if (server.startsWith(QLatin1String("unix:"))) {
                addresses << QStringLiteral("unix:") + m_dir.filePath(server.mid(5));
            } else {
                addresses << m_dir.filePath(server);
            }
        }
        const platform::os::SoundOutput output =
            platform::os::soundOutputAt(addresses, alsaFolder.isEmpty() ? QString() : m_dir.filePath(alsaFolder));
        QCOMPARE(output.soundServer, soundServer);
        QCOMPARE(output.alsaDevice, alsaDevice);
        QCOMPARE(output.canPlay(), soundServer || alsaDevice);
        QCOMPARE(output.serverAddresses, addresses);
    }

    // The client's start on a machine without a sound server: where no
    // device exists either, a reward's sound plays through to its end
    // without the player's warning, and the log says once why no sound is
    // heard; with a server, or with the user's own choice of player output,
    // nothing is changed.
    void theClientsChoiceOfOutput_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("userChoice");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("no server") << QStringLiteral("dead") << QString() << QStringLiteral("fakesink");
        QTest::newRow("a server") << QStringLiteral("listening") << QString() << QString();
        QTest::newRow("the user's choice")
            << QStringLiteral("dead") << QStringLiteral("autoaudiosink") << QStringLiteral("autoaudiosink");
    }

    void theClientsChoiceOfOutput()
    {
        QFETCH(QString, server);
        QFETCH(QString, userChoice);
        QFETCH(QString, chosen);
        if (platform::os::soundOutputAt({}, QStringLiteral("/dev/snd")).alsaDevice) {
            QSKIP("this machine has an ALSA playback device");
        }
        const EnvironmentOverride pulse("PULSE_SERVER", m_dir.filePath(server));
        const EnvironmentOverride player("QT_GSTREAMER_PLAYBIN_AUDIOSINK", userChoice);
        LogCapture log;
        platform::os::chooseSoundOutput("main");
        QCOMPARE(qEnvironmentVariable("QT_GSTREAMER_PLAYBIN_AUDIOSINK", QString()), chosen);
        const bool changed = chosen == QLatin1String("fakesink");
        QCOMPARE(log.countStartingWith(QStringLiteral("main: no sound output here (no PulseAudio server at ") +
                                       m_dir.filePath(server) + QStringLiteral(", no ALSA playback device)")),
                 changed ? 1 : 0);
        if (!changed) {
            return;
        }
        QMediaPlayer sound;
        sound.setMedia(QUrl::fromLocalFile(QStringLiteral(REWARD_SOUND)));
        sound.play();
        QTRY_VERIFY_WITH_TIMEOUT(sound.mediaStatus() == QMediaPlayer::EndOfMedia ||
                                     sound.mediaStatus() == QMediaPlayer::InvalidMedia,
                                 60000);
        QCOMPARE(sound.mediaStatus(), QMediaPlayer::EndOfMedia);
        QCOMPARE(sound.error(), QMediaPlayer::NoError);
        QVERIFY2(!log.contains(QStringLiteral("Failed to connect")), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestSoundOutput)
#include "tst_soundoutput.moc"
