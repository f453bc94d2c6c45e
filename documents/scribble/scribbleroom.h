#pragma once

#include <QColor>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "documents/scribble/scribblehandle.h"
#include "platform/scribble/scribbleengine.h"

class ScribbleContext;
class ScribbleFrame;
class ScribbleNotifyBack;
class ScribbleRoomCallBack;
class ScribbleRoomDelegate;

// The class board's one gateway to the scribble engine. It loads the engine
// library (process-wide, shared by every room), enters and leaves the engine
// room of the lesson, keeps one drawing context per document id, hands out pen
// colours to the users who enter, passes the tool settings to the engine and
// turns the engine's callbacks into signals, log lines and reports.
// GUI thread only; the engine answers on the thread that made the room.
class ScribbleRoom : public QObject
{
    Q_OBJECT

public:
    explicit ScribbleRoom(QObject *parent = nullptr);
    // Runs uninitialize().
    ~ScribbleRoom() override;

    // Loads the engine once ("libdoodle.so" when "newScribble" is "true" in any
    // case, else "libscribble.so") and initialises it with the configured
    // server; a second room finds the library loaded. False on failure, after
    // the warning and the 3001 report.
    bool initialize();
    // Leaves, releases every engine object and lets the library go; the library
    // is unloaded when the last initialised room lets go. Always true.
    bool uninitialize();
    bool isInitialized() const { return m_initialized; }

    // The folder the engine library is loaded from: the program's own folder
    // unless set (a program that keeps its engine elsewhere, a test). Shared
    // by every room, like the loaded library.
    static void setEngineFolder(const QString &folder);
    static QString engineFolder();
    // Whether the process holds the engine library loaded.
    static bool isEngineLoaded();

    // role 1 teacher, 2 any other member; roomType 1 one-to-one, 2 small
    // class, 3 large class. The answer comes as EnterRoomResult.
    void EnterRoom(int role, const QString &roomId, const QString &userId, int roomType);
    void LeaveRoom();

    // Never creates.
    ScribbleContext *contextByDocId(const QString &docId) const;
    // Null when the engine gives no area (not initialised).
    ScribbleContext *createOrGetContextByDocId(const QString &docId);
    bool closeContextByDocId(const QString &docId);
    void closeAllContexts();

    QColor colorForUser(const QString &userId);
    void sendScribbleColor(const QString &userId);

    // Stored first, then passed to the engine room when there is one.
    void setColor(const QColor &color);
    void setDrawMode(int mode);
    void setPenWidth(int width);
    void setFontSize(int size);
    void setEraserSize(int size);
    // Read back from the engine room when there is one, else the stored value.
    QColor color();
    int drawMode();
    int fontSize();

    void setDrawEnabled(bool enabled);
    void setPreClassMode(bool preClass);

    // The whiteboard tool bar of the board, which fetches its room from here.
    void setScribbleFrame(ScribbleFrame *frame);
    ScribbleFrame *scribbleFrame() const;

    bool isTeacherRole() const { return m_role == 1; }
    bool isEntered() const { return m_entered; }
    // 1, 2 or 3 as stored; any other value reads 0.
    int roomType() const;
    QString roomId() const { return m_roomId; }

    // The engine's room and its area factory, for the contexts.
    Scribble::IRoom *engineRoom() const { return m_engineRoom.get(); }
    ScribbleHandle<Scribble::IArea> createEngineArea();

public slots:
    void setLanguage(const QString &language);
    void popTipsDialog(const QString &text);

signals:
    void EnterRoomResult(int code);
    void LeaveRoomResult(int code);
    void NotifyShowDoc(QString docid, int pageid);
    void RedoStateChanged(bool enabled);
    void UndoStateChanged(bool enabled);
    void signal_pullStaticStrokesBegin();
    void signal_pullStaticStrokesEnd();
    void signal_scribbleDisconnect();
    void signal_scribbleReconnect();

private:
    friend class ScribbleRoomCallBack;
    friend class ScribbleNotifyBack;

    // Engine → room, from the callback objects.
    void onEnterSuccess();
    void onEnterFailed(int code, const QString &text);
    void onLeaveSuccess();
    void onLeaveFailed(int code, const QString &text);
    void onTipText(const QString &text);
    void onNotifyShowArea(const QString &docId, int page);
    void onNotifyEnterRoom(qint64 userId);
    void onNotifyDisconnection();
    void onNotifyConnection();
    void onNotifyCreateArea(const QString &docId);
    void onNotifyRoomErrorInfo(const QString &text);

    // Closes the contexts, leaves the engine room and takes the callback
    // objects back from it (Uninit), then lets it go. Nothing without a room.
    void leaveEngineRoom();
    // Frees the callback objects; only once no engine room holds them.
    void releaseCallbacks();

    bool m_initialized = false;
    QString m_roomId;
    int m_role = 2;
    int m_roomType = 1;
    bool m_entered = false;
    ScribbleHandle<Scribble::IRoom> m_engineRoom;
    std::unique_ptr<ScribbleRoomCallBack> m_operateCallBack;
    std::unique_ptr<ScribbleNotifyBack> m_notifyCallBack;
    std::unique_ptr<ScribbleRoomDelegate> m_delegate;
    int m_penWidth = 0;
    int m_fontSize = 0;
    int m_eraserSize = 3;
    int m_drawMode = 0;
    QColor m_penColor;
    QMap<QString, std::shared_ptr<ScribbleContext>> m_contexts;
    QHash<QString, QRgb> m_colors;
    int m_colorCounter = 0;
    QHash<QString, int> m_roomErrors;
    QPointer<ScribbleFrame> m_scribbleFrame;
    QMetaObject::Connection m_languageConnection;
};
