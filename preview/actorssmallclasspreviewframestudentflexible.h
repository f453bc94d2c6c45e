#pragma once

#include "preview/smallclassseatrowframe.h"

// A student's frame of a small class: one row of equal tiles with the
// teacher, the student's own seat right after the teacher, the students whose
// video is up, then up to five students in their seats (six while the own
// video is up), paged with two arrows. With more students up than places the
// one moved up last is left out. Hidden seats keep playing audio only.
class ActorsSmallClassPreviewFrameStudentFlexible : public SmallClassSeatRowFrame
{
    Q_OBJECT

public:
    ActorsSmallClassPreviewFrameStudentFlexible();
    ~ActorsSmallClassPreviewFrameStudentFlexible() override;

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
    void showShareScreenOnTeacher(const QString &sharerName) override;
    int seatSpacing() const override;
    void setTileHeight(int width, int height) override;
    bool isSingleRow() const override;

    // Refreshes the page: -1 previous, 1 next, 0 in place.
    void updateSixSeats(int direction);

    int ownSeat() const { return ownSeatIndex; }
    PreviewFrame *ownPreviewTile() const { return ownTile; }

public slots:
    void onPrePreviewPageClick() override;
    void onNextPreviewPageClick() override;
    void onChangeLayoutClick();

protected:
    void detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder) override;

private:
    void createTeacherTile();
    void createSeats();
    void arrangeSeats();
    void placeAbsentTile(PreviewFrame *tile);
    PreviewFrame *seatTile(int index) const;
    void setSeatState(PreviewVideoHolder *holder, int state, bool shown);
    void hideNewestUpSeat();
    void updatePageButtons() override;
    void applyTileSizes();
    void renumberSeats();
    void moveToFirstEmptySeat(PreviewVideoHolder *holder);
    PreviewFrame *takeFreeSeat();
    void removeTempSeat(PreviewVideoHolder *holder);
    int places() const;
    bool isOwnSeat(int index) const;
    bool isPagedSeat(int index) const override;
    PreviewFrame *newTile();

    QString teacherId;
    PreviewFrame *ownTile = nullptr;
    int ownSeatIndex = -1;
    int layoutMode = 1;
    // Grows on every reset, so that work resumed after processing events can
    // tell that the seats it was reading are gone.
    int generation = 0;
    int tileWidth = 208;
    int tileHeight = 117;
};
