#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>

#include "documents/scribble/scribblehandle.h"
#include "platform/scribble/scribbleengine.h"

class QPixmap;
class QWidget;
class ScribbleAreaCallBack;
class ScribbleRoom;

// The drawing surface of one document on the whiteboard: one engine area made
// for the document id, and the transparent host frame the engine draws into,
// placed over the whiteboard panel. The scribble room creates and owns the
// contexts, one per document id. GUI thread only.
class ScribbleContext : public QObject
{
    Q_OBJECT

public:
    // Holds a reference to the area and to its own area callback.
    ScribbleContext(const QString &docId, ScribbleRoom *room, ScribbleHandle<Scribble::IArea> area);
    // Runs close() when the area had been created.
    ~ScribbleContext() override;

    QString docId() const { return m_docId; }

    // Takes the host frame away (deleted later), tells a teacher's area it is
    // closing, destroys the area and lets it go.
    void close();
    // Gives the area its callback, room and host frame on the first call; a
    // later call re-attaches it and reconnects the smart pen.
    void initArea();
    // With a parent: initialise, put the host frame into the parent and show
    // the area. Without: hide the host frame.
    void show(QWidget *parent);
    // The drawing rectangle in the parent's coordinates; a width or height
    // below 1 changes nothing.
    void setShowRect(int x, int y, int w, int h);
    void setCanvasSize(int w, int h);
    void setScrollOffset(int offset);
    int canvasHeight();
    // The engine area, for saving and loading a page's strokes.
    Scribble::IArea *area() const { return m_area.get(); }
    // Only once the area is created; also tells the stroke store the page.
    void gotoPage(int page);
    // Draws the current page's strokes into the pixmap; false without area or pixmap.
    bool capture(QPixmap *pixmap);
    bool haveStoke();
    // Only once the area is created (canDo answers false before).
    void doCommand(int command);
    bool canDo(int command);
    void insertImage(const QString &source, bool isLocal);

    bool isAreaCreated() const { return m_areaCreated; }
    QFrame *hostFrame() const { return m_hostFrame; }

signals:
    void signals_RedoStateChanged(bool enabled);
    void signals_UndoStateChanged(bool enabled);
    void signals_EnterTextEdit();

private:
    friend class ScribbleAreaCallBack;
    // Toasts "T8SActivateFailed" at most once per 5000 ms.
    void onActivateFailedAgain();
    // The own strokes of the page changed (a stroke drawn, erased, undone or
    // redone): a teacher's page is written to the local store once the
    // engine's callback has returned, so that a client that dies before its
    // next page turn loses no stroke.
    void onOwnStrokesChanged();

    QString m_docId;
    bool m_areaCreated = false;
    bool m_teacher = false;
    ScribbleHandle<Scribble::IArea> m_area;
    ScribbleHandle<Scribble::IAreaCallBack> m_areaCallBack;
    QPointer<ScribbleRoom> m_room;
    QPointer<QFrame> m_hostFrame;
    qint64 m_lastActivationFailure = -1;
    // A page move resets the undo history: no stroke changed then.
    bool m_movingPage = false;
    bool m_savePending = false;
};

// Hands the engine area's callbacks to its context; counted by the engine and
// deleted at the last release, so it may outlive its context (it then does
// nothing).
class ScribbleAreaCallBack final : public QObject, public Scribble::IAreaCallBack
{
    Q_OBJECT

public:
    explicit ScribbleAreaCallBack(ScribbleContext *context);
    ~ScribbleAreaCallBack() override;

    bool QueryInterface(int id, void **out) override;
    int AddRef() override;
    int Release() override;

    void OnRedoState(bool possible) override;
    void OnUndoState(bool possible) override;
    void OnEnterTextEdit() override;
    void OnSmartPenConnected(const char16_t *name) override;
    void OnSmartPenConnectFailed() override;
    void OnSmartPenDisconnected(const char16_t *name) override;
    void OnActivateSucceeded() override;
    void OnActivateFailed() override;
    void OnActivateFailedAgain() override;

    // Live callback objects in the process, for tests of their lifetime.
    static int liveCount();

private:
    int m_refCount = 0;
    QPointer<ScribbleContext> m_context;
};
