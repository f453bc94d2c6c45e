#pragma once

#include <QObject>
#include <QString>

class QApplication;
class QEvent;

// The program entry of the classroom client: the fixed start-up order, the
// event loop and the ordered shutdown. Everything runs on the GUI thread.

// Sees every event of the application; never consumes one.
class ApplicationEventFilter : public QObject
{
    Q_OBJECT

public:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Shift with a key, pressed in the main window's native window.
    void sig_ApplicaionKeyPressed(Qt::KeyboardModifiers keyModifiers, int key);
};

// Tears the logging, reporting and stream layers down as the event loop ends.
class AppExitListener : public QObject
{
    Q_OBJECT

public slots:
    void onAppExit();
};

// Written once by the entry, read by the rest of the client.
extern QApplication *gApplication;
extern ApplicationEventFilter *gEventFilter;
extern bool gExecRunning;
// The executable's name without ".exe", and its full path.
extern QString gAppName;
extern QString gAppFilePath;
extern AppExitListener *gExitListener;

// The whole life of the client: start-up, event loop, shutdown. Returns the
// process's exit code: 0 after a normal run or a start handed to the running
// client, 1 for a failed start.
int runClient(int argc, char **argv);

QApplication *createApplication(int &argc, char **argv);
void execApplication();
void destroyApplication();
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
void openProcessLog();
void logClientInfo();
bool hasArgumentEndingWith(int argc, char **argv, const char *suffix);
void setupFiddlerProxy();
void installCrashHandler();
bool loadUISettings(QApplication *app);
void loadFonts(bool english);
// Starts the program again, detached and without arguments.
void restartClient();
