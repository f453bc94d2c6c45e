#pragma once

#include "model/streamtypes.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class FloatPreviewFrame;
class PreviewControlBar;
class PreviewFrame;
class PreviewHintLabel;
class PreviewStatusBar;
class PreviewVideoHolder;
class QBoxLayout;
class User;
class UserState;

// The strip or grid of participant tiles beside the class board: one concrete
// frame per class layout. It keeps the tile model (the holders, in the order
// they came), builds each tile with its status and control bar, keeps the
// tiles ordered teacher first, and carries the teacher's two gestures on a
// tile: a double-click asks for the primary view (signal_focusPreview), a
// drag lifts the tile onto the platform of floating preview windows over the
// class board. On a student's client the same moves are replayed through
// moveToPlatform, applyFloatPreviewGeometry and moveFromPlatform.
//
// The frame owns its holders (those in the strip and those waiting in
// floatHolders while their video floats); the floating windows it makes are
// kept through guarded pointers, because a window may be deleted elsewhere.
// GUI thread only.
class ActorsPreviewFrame : public QFrame
{
    Q_OBJECT

public:
    // No parent: the layout the frame is put into takes it.
    ActorsPreviewFrame();
    ~ActorsPreviewFrame() override;

    // Logs the count; the small-class frames place their seats from it.
    virtual void setStudents(const QList<User *> &students);
    // The holder that now shows the user's stream (an existing one for the
    // same user and stream types, else the first empty seat, else a new
    // one); null for a null user or source, or source kind 4.
    virtual PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes);
    virtual void removeVideoHolder(PreviewVideoHolder *holder);
    // Takes the user's tile of these stream types away (a seat stays as an
    // empty seat) and closes a floating window showing them.
    virtual void removeStream(const QString &userId, StreamType streamTypes);
    virtual PreviewFrame *activePreviewFrame(const QString &userId);
    // Closes every floating window and empties the strip.
    virtual void reset();
    // Builds the layout and the fixed seats once; the classroom page calls it
    // right after construction.
    virtual void setupLayout() = 0;
    virtual void showFullScreen();
    virtual void showNormal();
    // Lifts the tile of (userId, streamTypes) into a floating window; null
    // when no tile matches or while the teacher shares the screen.
    virtual FloatPreviewFrame *moveToPlatform(const QString &userId, StreamType streamTypes);
    // Brings a floating window's video back into the strip.
    virtual void moveFromPlatform(const QString &userId, StreamType streamTypes);
    virtual void showShareScreenOnTeacher(const QString &sharerName);
    virtual void hideShareScreenOnTeacher();
    virtual void onPreviewToPrimary(PreviewVideoHolder *holder);
    virtual void onPreviewFromPrimary(PreviewVideoHolder *holder);

    PreviewVideoHolder *findVideoHolder(const QString &userId, StreamType streamTypes) const;
    PreviewVideoHolder *findFloatVideoHolder(const QString &userId, StreamType streamTypes) const;
    PreviewVideoHolder *findHolderOrEmptySeat(User *user, StreamType streamTypes) const;
    PreviewVideoHolder *findVideoHolderByFrame(const PreviewFrame *frame) const;
    FloatPreviewFrame *findFloatPreviewFrame(const QString &userId) const;
    void removeFloatPreview(const QString &userId, StreamType streamTypes);
    void dockAllFloatPreviews();
    // The teacher board calls it when screen sharing starts.
    void resetFloatPreviews();
    // Places the user's floating window at the teacher's rectangle, given in
    // floatArea() coordinates.
    void applyFloatPreviewGeometry(const QString &userId, StreamType streamTypes, const QRect &geometry);
    void updateUserState(UserState *state);
    void floatUserIds(QStringList &ids) const;
    // A teacher may always float; others up to maxFloatPreviews(), past
    // which the teacher board shows its toast.
    bool canFloatPreview(User *user, bool forPrimary);
    int floatPreviewCount(bool withPrimary) const;
    void setTileBarsVisible(PreviewFrame *tile, bool visible);

    // The model, in the order holders were added.
    const QList<PreviewVideoHolder *> &videoHolders() const { return holders; }
    int floatFrameCount() const;
    bool isFocusing() const { return focusing; }

signals:
    void signal_focusPreview(const PreviewVideoHolder *preview);
    void signal_previewNumChanged(int previewNum);
    // Declared for frames that follow the actors frame's width; no actors
    // frame emits it.
    void signal_widthChanged(int width);
    void signal_changePreviewToFloat(QString actorId, StreamType streamTpye);
    // The geometry is in floatArea() coordinates.
    void signal_floatPreviewGeometryChanged(QString actorId, StreamType streamTpye, QRect geometry);
    void signal_changeFloatToPreview(QString actorId, StreamType streamTpye);

public slots:
    virtual void doubleClickedPreview(const PreviewFrame *frame);
    virtual void onUserDeleted(QString userId);
    virtual void onEnterPreviewFrame(PreviewFrame *frame);
    virtual void onLeftPreviewFrame(PreviewFrame *frame);
    virtual void onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame);
    virtual void onFloatDrop(QWidget *dropTarget, const FloatPreviewFrame *frame, bool firstDrop);
    virtual void onFloatGeometryChanged(const FloatPreviewFrame *frame, QRect geometry);
    void dragPreview(const PreviewFrame *frame);

protected:
    void resizeEvent(QResizeEvent *event) override;

    // The model's holder of a member's stream, whatever its types; null when none.
    PreviewVideoHolder *holderOfUser(const QString &userId) const;

    virtual PreviewFrame *createPreviewFrame();
    virtual void buildTile(PreviewFrame *tile, PreviewVideoHolder *holder);
    virtual PreviewControlBar *createControlBar(PreviewVideoHolder *holder);
    virtual PreviewStatusBar *createStatusBar(PreviewVideoHolder *holder);
    virtual FloatPreviewFrame *createFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets);
    // Takes the holder out of the strip; a seat stays as an empty seat, any
    // other holder is deleted only when deleteHolder is set. A holder not in
    // the strip closes its floating window instead.
    virtual void detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder);
    // Where floating windows are dropped: the class board's content frame.
    virtual QWidget *floatArea() const;
    virtual void sortTiles(PreviewVideoHolder *holder);
    virtual void onFloatPreviewsChanged();
    // -1: no student may float.
    virtual int maxFloatPreviews() const;

    void connectFloatPreviewFrame(FloatPreviewFrame *frame);
    // Empties a seat holder's tile: the source stops drawing, the seat
    // placeholder shows and the bars hide.
    void makeEmptySeat(PreviewVideoHolder *holder, User *newUser);
    // The sort key of a user id: the id as a decimal 64-bit number, 0 when
    // it is not one.
    static qint64 numericId(const QString &userId);
    // The fixed tile height for a width by "ui.preview.aspectRatio".
    static int tileHeightFor(int width);

    QBoxLayout *boxLayout = nullptr;
    PreviewHintLabel *hintLabel = nullptr;
    QList<PreviewVideoHolder *> holders;
    QList<PreviewVideoHolder *> floatHolders;
    QList<QPointer<FloatPreviewFrame>> floatFrames;
    bool focusing = false;

private:
    void closeFloatFrame(FloatPreviewFrame *frame);
};
