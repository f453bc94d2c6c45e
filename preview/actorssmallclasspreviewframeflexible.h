#pragma once

#include "preview/seatgrid.h"
#include "preview/smallclassseatrowframe.h"

class QVBoxLayout;
class SmallclassChangeLayoutBtn;

// The teacher's and assistant's frame of a small class: the teacher tile and
// one permanent seat per possible student, in one of two layouts the teacher
// switches between (and which the next class restores):
// - the six-seat row (layout mode 1): teacher, students whose video is up,
//   then students in their seats, at most six student tiles at a time, paged
//   with two arrows and a short page filled with placeholders;
// - the sixteen-seat grid (layout mode 0): the teacher tile between two
//   columns of two rows of seats, every seat visible.
// A seat keeps its student for the class: a student whose stream goes shows
// the seat picture, one whose video is up shows the "up" picture. Seats the
// row does not show keep playing their student's audio only.
class ActorsSmallClassPreviewFrameFlexible : public SmallClassSeatRowFrame
{
    Q_OBJECT

public:
    enum LayoutMode { SixteenSeats = 0, SixSeats = 1 };

    ActorsSmallClassPreviewFrameFlexible();
    ~ActorsSmallClassPreviewFrameFlexible() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    void setStudents(const QList<User *> &students) override;
    PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes) override;
    void removeVideoHolder(PreviewVideoHolder *holder) override;
    void removeStream(const QString &userId, StreamType streamTypes) override;
    void reset() override;
    void setupLayout() override;
    FloatPreviewFrame *moveToPlatform(const QString &userId, StreamType streamTypes) override;
    void moveFromPlatform(const QString &userId, StreamType streamTypes) override;
    void onPreviewToPrimary(PreviewVideoHolder *holder) override;
    void onPreviewFromPrimary(PreviewVideoHolder *holder) override;
    int seatSpacing() const override;
    void setTileHeight(int width, int height) override;
    bool isSingleRow() const override;

    // Re-shows the seats after the main window comes back from minimized.
    void refreshSeats();
    // Applies the layout; with toggle the layout flips first and the choice
    // is saved in the local data.
    void changeSeatlayout(bool toggle);

    int layoutModeValue() const { return layoutMode; }
    PreviewFrame *seatTile(int index) const;
    SmallclassChangeLayoutBtn *changeLayoutButton() const { return layoutButton; }

public slots:
    void onPrePreviewPageClick() override;
    void onNextPreviewPageClick() override;
    void onChangeLayoutClick();
    void onUpdateBtnPos();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void onFloatPreviewsChanged() override;
    int maxFloatPreviews() const override;

private:
    void buildSeats();
    void createTeacherTile();
    void createSeats();
    void placeTeacherTile();
    void placeSeatTile(PreviewFrame *tile, int index);
    void takeTilesOutOfLayouts();
    void setSeatState(PreviewVideoHolder *holder, int state, bool shown);
    void regroupSixSeats();
    void updateSixSeats(int direction);
    void showAllSeats();
    void updatePageButtons() override;
    void applyTileSizes();
    void renumberSeats();
    void moveToFirstEmptySeat(PreviewVideoHolder *holder);
    PreviewFrame *takeFreeSeat(const QString &userId);
    void removeStudent(const QString &userId);
    void saveAudioMuted(PreviewVideoHolder *holder, bool muted);
    bool savedAudioMuted(PreviewVideoHolder *holder) const;
    bool hasStudentUp() const;
    void updateLayoutButton();
    SeatInfo *seatOfTile(const PreviewFrame *tile) const;
    // A student's mute state goes back to what it was before she went up,
    // unless she was muted meanwhile.
    void restoreAudioMuted(PreviewVideoHolder *holder);
    void detachTileFromSixRow(PreviewFrame *tile);

    SeatGrid grid;
    int layoutMode = SixSeats;
    SmallclassChangeLayoutBtn *layoutButton = nullptr;
    bool seatsBuilt = false;
    bool returningFromPlatform = false;
    bool teacherUp = false;
    int teacherWidth = 288;
    int teacherHeight = 162;
    int seatWidth = 130;
    int seatHeight = 79;
    int rowTileWidth = 208;
    int rowTileHeight = 117;
};
