#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ClassBoard;
class ClassEntry;
class ClientWebAdapterPlugin;
class OvDocJSSDK;
class QWebView;
class SlideAdapter;
class StreamSession;
class User;

// The per-class extension point of a classroom variant. The client context
// makes one whenever the current class is set and owns it; the common
// classroom code calls its hooks at fixed points of the class. The plain
// context keeps the board and the stream session, makes the plain courseware
// SDK and does nothing in its other hooks. GUI thread only. Declared with the
// class model, which hands it out (ClientContext::pluginContext()), so that
// the documents reach it; implemented with the class board.
class PluginContext : public QObject
{
    Q_OBJECT

public:
    explicit PluginContext(QObject *parent = nullptr);
    ~PluginContext() override;

    // The classroom page hands over its board at the end of its set-up, after
    // the board's own set-up. Variants may take it for the teacher board.
    virtual void attachClassBoard(ClassBoard *board);
    // The board hands over the stream session once the stream service is up;
    // signal_streamSessionAttached follows with it (null included).
    virtual void attachStreamSession(StreamSession *session);
    // A message a courseware page sent to the class.
    virtual void onClassCommand(const QString &cmd, const QString &body);
    // The teacher board entered the class room of the class.
    virtual void joinClassRoom(const ClassEntry *currentClass);
    // Asks for the room status of a lite-weight class; a variant that
    // supports them answers through the hub's signal_classStatusUpdated or
    // signal_startClassReq. The plain context answers nothing.
    virtual void checkRoomStatus(const ClassEntry *classEntry);
    virtual void onUserJoined(User *user);
    virtual void classStarted(const ClassEntry *classEntry);
    virtual void classEnd(const ClassEntry *classEntry);
    virtual void classStatusUpdated(const ClassEntry *classEntry);
    // The local student's speaking time, handed over every 20 seconds.
    virtual void setSpeakingTime(int seconds);
    // An online-document command the teacher board has handled.
    virtual void sendDocMessage(const QString &cmd, const QString &body);
    // The courseware SDK of a courseware view; the caller owns it. The plain
    // context makes the plain SDK.
    virtual OvDocJSSDK *createDocJSSDK(QWebView *view, SlideAdapter *adapter);
    // The variant's receiver of the start page's notifications, made on the
    // start-page bridge (target) with the page's join callback; the caller
    // owns it. The plain context has none.
    virtual ClientWebAdapterPlugin *createClientWebAdapterPlugin(QObject *target, const QString &callbackName);

    // Guarded: a class-mode change destroys the page and its board while the
    // context of the class lives on, and the stream layer may drop its
    // session first. Both read null then.
    ClassBoard *classBoard() const;
    StreamSession *streamSession() const;

    // Set when the client serves one class started from the web: leaving it
    // ends the program, and the bridge page answers through its global callback.
    void setExitOnLeave(int exitOnLeave) { m_exitOnLeave = exitOnLeave; }
    bool exitOnLeave() const { return m_exitOnLeave != 0; }

signals:
    // Emitted by variants for an interactive command meant for them.
    void signal_onRecivedInteractiveCmd(const QString &msg, const QString &version);
    void signal_streamSessionAttached(StreamSession *session);

private:
    int m_exitOnLeave = 0;
    QPointer<ClassBoard> m_classBoard;
    QPointer<StreamSession> m_streamSession;
};
