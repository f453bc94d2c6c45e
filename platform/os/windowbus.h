#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Window messages between processes of the same user: the stand-in for
// finding a window by class or title, posting it a message and sending it
// copy data. A receiving window registers a WindowEndpoint; the endpoint
// listens on a local socket in the user's runtime folder and announces its
// title and class there, so that other processes find it by either and reach
// it by its handle. Handles are unique on the machine while their endpoint
// lives (the process id and a counter), and are passed between programs as
// decimal numbers where the design passes native window handles.
namespace platform::os {

// The message numbers the client's handlers receive.
namespace wm {
constexpr unsigned Close = 0x0010;
constexpr unsigned ActivateApp = 0x001C;
constexpr unsigned CopyData = 0x004A;
constexpr unsigned DisplayChange = 0x007E;
constexpr unsigned SysCommand = 0x0112;
constexpr unsigned DpiChanged = 0x02E0;
constexpr unsigned LButtonDown = 0x0201;
// The wParam key state of a mouse message with the left button held.
constexpr quintptr MkLButton = 0x0001;
// The lParam of a mouse message at (x, y) in the window's client area.
constexpr qintptr pointParam(int x, int y)
{
    return qintptr((unsigned(y) & 0xFFFF) << 16 | (unsigned(x) & 0xFFFF));
}
} // namespace wm

// One window message as the client's native-message handlers receive it: the
// bus's stand-in for the MSG a Windows window procedure sees. For copy data
// (wm::CopyData) sender is the Windows wParam (the sending window, or the
// value the sender put there), and dwData and data are the copied record;
// for a posted message those three stay empty.
struct NativeMessage
{
    uint message = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    quint64 sender = 0;
    quint64 dwData = 0;
    QByteArray data;

    static NativeMessage posted(uint message, quint64 wParam, qint64 lParam)
    {
        NativeMessage msg;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        return msg;
    }
    static NativeMessage copyData(quint64 sender, quint64 dwData, const QByteArray &data)
    {
        NativeMessage msg;
        msg.message = wm::CopyData;
        msg.wParam = sender;
        msg.sender = sender;
        msg.dwData = dwData;
        msg.data = data;
        return msg;
    }
};

// The user's private runtime folder (userRuntimeFolder: XDG_RUNTIME_DIR, else
// the user's own temporary folder); local sockets and named locks live there.
QString runtimeFolder();
// The lock file that stands for a named mutex or shared-memory segment of
// that name.
QString namedLockPath(const QString &name);

// A window's registration on the bus, for its whole life. Messages arrive on
// the thread the endpoint lives on, from its event loop.
class WindowEndpoint : public QObject
{
    Q_OBJECT

public:
    // Empty className or title: the window has none. isListening() tells
    // whether the registration succeeded.
    WindowEndpoint(const QString &className, const QString &title, QObject *parent = nullptr);
    // A child window inside the window with handle parentWindow: found only
    // through findChildWindow, never by findWindow.
    WindowEndpoint(quintptr parentWindow, const QString &className, const QString &title, QObject *parent = nullptr);
    ~WindowEndpoint() override;

    quintptr handle() const { return m_handle; }
    bool isListening() const;
    void setTitle(const QString &title);

signals:
    // A posted message.
    void signal_message(uint message, quint64 wParam, qint64 lParam);
    // Copy data (WM_COPYDATA): the sender's handle (0 when it has no
    // window), the dwData value and the bytes. The sender waits until the
    // connected slots have run.
    void signal_copyData(quint64 sender, quint64 dwData, const QByteArray &data);

private:
    void onNewConnection();
    void readFrames(QLocalSocket *socket);
    bool writeAnnouncement() const;

    void listen();

    quintptr m_handle = 0;
    quintptr m_parentWindow = 0;
    QString m_className;
    QString m_title;
    QLocalServer *m_server = nullptr;
};

// The newest live top-level window whose class and title match; an empty
// className or title matches any. 0 when none.
quintptr findWindow(const QString &className, const QString &title);
// The same among the direct children of the window parentWindow.
quintptr findChildWindow(quintptr parentWindow, const QString &className, const QString &title);
// Whether a window with that handle is registered and its process lives.
bool isWindow(quintptr handle);
// Queues the message for the window and returns at once; false when the
// window cannot be reached.
bool postMessage(quintptr handle, unsigned message, quintptr wParam = 0, qintptr lParam = 0);
// Delivers the message and waits, up to timeoutMs, until the window has
// handled it (SendMessage); false when it cannot be reached or does not
// answer in time.
bool sendMessage(quintptr handle, unsigned message, quintptr wParam = 0, qintptr lParam = 0, int timeoutMs = 5000);
// The outcome of sendCopyData, with the values of the Windows errors a
// failed SendMessageTimeout leaves.
enum class SendResult {
    Delivered = 0,
    WindowGone = 1400, // ERROR_INVALID_WINDOW_HANDLE: no such window, or it cannot be reached
    TimedOut = 1460,   // ERROR_TIMEOUT: the window did not handle it in time
};
// Delivers copy data and waits, up to timeoutMs, until the window has handled
// it. sender is what the receiver sees as the sender (the wParam of
// WM_COPYDATA).
SendResult sendCopyData(quintptr handle, quintptr dwData, const QByteArray &data, int timeoutMs = 5000,
                        quintptr sender = 0);

} // namespace platform::os

Q_DECLARE_METATYPE(platform::os::NativeMessage)
