#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ClassEntry;
class ClientWebAdapterPlugin;
class StreamSession;
class OvDocJSSDK;
class QWebView;
class SlideAdapter;

// The per-class extension point of a classroom variant. The client context
// makes one whenever the current class is set and owns it; the common
// classroom code calls its hooks at fixed points of the class. The plain
// context does nothing in its hooks. GUI thread only.
class PluginContext : public QObject
{
    Q_OBJECT

public:
    explicit PluginContext(QObject *parent = nullptr);
    ~PluginContext() override;

    // Keeps the class's stream session (weakly) and tells the variant.
    virtual void attachStreamSession(StreamSession *session);
    StreamSession *streamSession() const;
    // Asks for the room status of a lite-weight class; a variant that
    // supports them answers through the hub's signal_classStatusUpdated.
    // The plain context answers nothing.
    virtual void checkRoomStatus(const ClassEntry *classEntry);

    // The local student's speaking time, handed over every 20 seconds.
    virtual void setSpeakingTime(int seconds);

    // The variant's receiver of the start page's notifications, made on the
    // start-page bridge (target) with the page's join callback; the caller
    // owns it. The plain context has none.
    virtual ClientWebAdapterPlugin *createClientWebAdapterPlugin(QObject *target, const QString &callbackName);

    // The courseware SDK of a courseware view; the caller owns it. The plain
    // context makes the plain SDK.
    virtual OvDocJSSDK *createDocJSSDK(QWebView *view, SlideAdapter *adapter);

    // A message a courseware page sent to the class; the plain context
    // ignores it.
    virtual void onClassCommand(const QString &msg, const QString &body);

    // Set when the client serves one class started from the web: leaving it
    // ends the program, and the bridge page answers through its global callback.
    void setExitOnLeave(int exitOnLeave) { m_exitOnLeave = exitOnLeave; }
    bool exitOnLeave() const { return m_exitOnLeave != 0; }

signals:
    void signal_streamSessionAttached(StreamSession *session);

private:
    int m_exitOnLeave = 0;
    QPointer<StreamSession> m_streamSession;
};
