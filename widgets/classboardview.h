#pragma once

class QFrame;
class QString;
class QWidget;

// What the layers below the class board ask of the board the classroom
// shows: its frames, its core video and its layout. The class board
// implements it; MainWindowBase::classBoardView() hands out the current one,
// null outside a class.
class ClassBoardView
{
public:
    // The frame the board's content (documents, whiteboard) is laid out in.
    virtual QFrame *contentFrame() const = 0;
    // The slide area, over which floating previews are arranged.
    virtual QWidget *slideArea() const = 0;
    // The board's frame of members' previews.
    virtual QWidget *actorsArea() const = 0;
    // The core view shows a player / shows this user.
    virtual bool hasCoreVideo() const = 0;
    virtual bool isCoreVideoUser(const QString &userId) const = 0;
    // The main preview when the core view shows that user and is set up;
    // null otherwise.
    virtual QWidget *mainPreviewOfUser(const QString &userId) const = 0;
    // The content frame changed its size: the board lays its content out again.
    virtual void contentFrameResized() = 0;
    // The teacher's toast that no more streams may be authorised; nothing on
    // another role's board.
    virtual void tipOutOfAuthorizeStreamNum() = 0;

protected:
    ~ClassBoardView() = default;
};
