#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QString>

class QKeyEvent;
class ScribbleRoom;
class ScrollBarFrame;

// The whiteboard panel's input layer: reports clicks, wheel steps and keys.
class WhiteBoardOverlayFrame : public QFrame
{
    Q_OBJECT

public:
    explicit WhiteBoardOverlayFrame(QWidget *parent = nullptr);

signals:
    void signal_clicked(QPoint pos);
    void signal_wheelScrolled(int steps);
    void signal_keyed(int keyCode);

protected:
    bool event(QEvent *event) override;
};

// The transparent layer over the class board's content area in which the
// scribble engine draws the strokes of the document on show. It follows the
// current document and page, shows that document's drawing context inside
// itself sized to the document's draw area, and holds document changes back
// until the room has entered (pending) or the class is ongoing (notified).
// The teacher's board has a WhiteBoardPanel, every other board a
// SlaveWhiteboardPanel. GUI thread only.
class WhiteBoardPanel : public QFrame
{
    Q_OBJECT

public:
    explicit WhiteBoardPanel(QWidget *parent = nullptr);
    ~WhiteBoardPanel() override;

    // Not owned; the panel follows its enter result and show-document notices.
    void setScribbleRoom(ScribbleRoom *room);
    ScribbleRoom *scribbleRoom() const { return m_room; }

    // Not owned; wheel and arrow keys over the drawing scroll the document
    // through it, and it tells the panel the document's canvas and offset.
    void setScrollBarFrame(ScrollBarFrame *frame);
    ScrollBarFrame *scrollBarFrame() const;

    void setScribbleMode(bool on);
    void setScribbleAuthorized(bool authorized);
    void setScribbleStatus(bool enabled);
    bool scribbleStatus() const { return m_scribbleStatus; }
    bool scribbleMode() const { return m_scribbleMode; }

    // Fits the panel to (0, 0, width, height) and the current context to the
    // draw area; an unchanged draw area does nothing.
    void resize(int width, int height, const QRect &drawArea);
    QRect drawArea() const { return m_drawArea; }

    QString currentDocId() const { return m_currentDocId; }
    int currentPage() const { return m_currentPage; }

    void removeScribbleWithDocId(const QString &docId);
    void closeAllContexts();

    virtual void onScribbleRoomEnterComplete(int code);
    virtual void onScribbleNotifyShowDoc(const QString &docId, int page);
    virtual void hidePanel();
    virtual void showPanel();
    virtual void setCurrentDoc(const QString &docId, int page);
    virtual void setCurrentDocOnRecvMsg(const QString &docId, int page);
    virtual void showPage(const QString &docId, int page);
    virtual void reset();
    virtual void setupUi();
    virtual bool isRoomReady();

public slots:
    void updateScribbleCanvasArea(const QString &docId, int width, int height);
    void updateScribbleScrollOffset(const QString &docId, int offset);
    void overlayWheelScrolled(int steps);
    void overlayKeyed(int key);
    void overlayClicked();

signals:
    void onScribbleStatusChanged(bool enabled);
    void onScribbleCurrentDocIdChanged(QString docid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Whether a show-document notice of the room is followed: on the
    // teacher's panel only for the document its board shows or is about to
    // show (a page change of it), on a follower's panel always.
    virtual bool followsShownDoc(const QString &docId) const;
    // The document the board shows, or the one waiting for the room.
    QString ownDocId() const;

    WhiteBoardOverlayFrame *m_overlay = nullptr;
    QRect m_drawArea;
    QString m_pendingDocId;
    int m_pendingPage = -1;
    QString m_notifiedDocId;
    int m_notifiedPage = -1;
    QString m_currentDocId;
    int m_currentPage = -1;
    QPointer<ScribbleRoom> m_room;
    QPointer<ScrollBarFrame> m_scrollBarFrame;
    bool m_scribbleStatus = false;
    bool m_scribbleMode = false;
    bool m_shown = false;
};

// The panel of every member who is not the teacher.
class SlaveWhiteboardPanel : public WhiteBoardPanel
{
    Q_OBJECT

public:
    explicit SlaveWhiteboardPanel(QWidget *parent = nullptr);

    void setCurrentDoc(const QString &docId, int page) override;
    void showPage(const QString &docId, int page) override;
    void reset() override;

protected:
    bool followsShownDoc(const QString &docId) const override;
};
