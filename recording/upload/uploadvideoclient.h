#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

class QLocalSocket;

namespace platform::os {
struct NativeMessage;
}

// The client of the outside upload program "uploadVideo" beside the client:
// it starts the program, talks to it over its local socket in the user's
// runtime folder, hands it upload requests, acknowledges its notices and
// keeps the recorded-video URLs per class that it reports. It also fetches a
// class's list of recorded videos from the upload server itself.
//
// Frames, both ways, QDataStream little-endian: a header of three 32-bit
// integers (type, 1, 0) and a body: 4097 to the program five texts, from it
// one integer (answered by 4099, no body); 4098 from the program a URL table
// (count, then per class its id, a count and the URLs). GUI thread only.
class uploadVideoClient : public QObject
{
    Q_OBJECT

public:
    explicit uploadVideoClient(QObject *parent = nullptr);

    // The local socket's full name: "uploadVideo.exe" in the user's runtime
    // folder.
    static QString serverPath();
    // The url table the upload program leaves for message 1101: "file.dat"
    // in the user's runtime folder.
    static QString tablePath();

    // Ensures the link, then writes a 4097 frame with the three texts, the
    // upload server's address and the UI language.
    void sendUploadRequest(const QString &first, const QString &second, const QString &third);
    // The cached list, else the server's when it is complete (cached then);
    // empty otherwise.
    QStringList recordedVideoUrls(const QString &classId, const QString &token);
    QStringList cachedUrls(const QString &classId) const { return m_urlCache.value(classId); }
    bool isConnected() const { return m_connected; }
    bool write(const QByteArray &bytes);

    // How long init() waits for the program to start (1200 ms); a program
    // slower than that goes on starting, and is the one program all the same.
    // For tests.
    void setStartWaitMs(int ms) { m_startWaitMs = ms; }

public slots:
    bool init(const QString &serverName);
    bool init();
    void slotReadyRead();
    void slotConnected();
    void slotDisconnected();
    void slotProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void nativeMessage(const platform::os::NativeMessage &msg);

signals:
    void sigUploadVideoServerConnected();

private:
    static QString runtimeFolder();
    struct Record
    {
        QString classId, fileName, fileUrl, fileMark;
        int fileNum = 0;
    };
    bool fetchRecordedVideos(const QString &classId, const QString &token, QList<Record> &records);
    // Parses whole frames from the buffer; keeps a partial one for the next
    // read.
    void parseFrames();
    // A program that failed to start or ended: its process object goes, and
    // when it is the current one the next request starts the program again.
    void dropProcess(QProcess *process);

    QLocalSocket *m_socket = nullptr;
    // The one upload program started, from its start until it ends.
    QPointer<QProcess> m_process;
    int m_startWaitMs;
    bool m_programStarted = false;
    bool m_connected = false;
    bool m_refusalLogged = false;
    QByteArray m_buffer;
    QHash<QString, QStringList> m_urlCache;
};
