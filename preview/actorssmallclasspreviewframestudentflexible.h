#pragma once

#include "preview/actors1vsnpreviewframe.h"

#include <QStringList>

class PreviewPageWidget;
class QFrame;
struct SeatInfo;

// A student's frame of a small class: one row of equal tiles with the
// teacher, the student's own seat right after the teacher, the students whose
// video is up, then up to five students in their seats (six while the own
// video is up), paged with two arrows. With more students up than places the
// one moved up last is left out. Hidden seats keep playing audio only.
class ActorsSmallClassPreviewFrameStudentFlexible : public Actors1vsNPreviewFrame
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
    void showShareScreenOnTeacher(const QString &sharerName) override;
    void hideShareScreenOnTeacher() override;
    void onPreviewToPrimary(PreviewVideoHolder *holder) override;
    void onPreviewFromPrimary(PreviewVideoHolder *holder) override;
    int seatSpacing() const override;
    void setTileHeight(int width, int height) override;
    bool isSingleRow() const override;
    void layoutTiles() override;

    // Refreshes the page: -1 previous, 1 next, 0 in place.
    void updateSixSeats(int direction);

    int pageStartIndex() const { return pageStart; }
    int ownSeat() const { return ownSeatIndex; }
    const QList<SeatInfo *> &seatRecords() const { return seats; }
    const QList<SeatInfo *> &placeholderRecords() const { return placeholders; }
    PreviewFrame *teacherPreviewTile() const { return teacherTile; }
    PreviewFrame *ownPreviewTile() const { return ownTile; }
    PreviewPageWidget *previousPageButton() const { return prevPageButton; }
    PreviewPageWidget *nextPageButton() const { return nextPageButtonWidget; }

public slots:
    void onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame) override;
    void onPrePreviewPageClick();
    void onNextPreviewPageClick();
    void onChangeLayoutClick();
    void onUpdatePreviewShow();

protected:
    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    void detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder) override;
    void sortTiles(PreviewVideoHolder *holder) override;

private:
    void createTeacherTile();
    void createSeats();
    void arrangeSeats();
    void placeAbsentTile(PreviewFrame *tile);
    PreviewFrame *seatTile(int index) const;
    void setSeatState(PreviewVideoHolder *holder, int state, bool shown);
    void regroupSixSeats();
    int findPageStart(int start, int count, int direction) const;
    void hideNewestUpSeat();
    void updatePageButtons();
    void applyTileSizes();
    void setSeatMediaActive(SeatInfo *seat, bool shown);
    void renumberSeats();
    void moveToFirstEmptySeat(PreviewVideoHolder *holder);
    PreviewFrame *takeFreeSeat();
    int seatIndexOfTile(const PreviewFrame *tile) const;
    void removeTempSeat(PreviewVideoHolder *holder);
    int places() const;
    bool isOwnSeat(int index) const;
    PreviewFrame *newTile();

    int studentCount = 0;
    QStringList studentIds;
    PreviewVideoHolder *teacherHolder = nullptr;
    PreviewFrame *teacherTile = nullptr;
    QString teacherId;
    PreviewFrame *ownTile = nullptr;
    int ownSeatIndex = -1;
    QList<SeatInfo *> seats;
    QList<SeatInfo *> placeholders;
    int layoutMode = 1;
    QHBoxLayout *sixRow = nullptr;
    QHBoxLayout *teacherSlot = nullptr;
    QHBoxLayout *ownSlot = nullptr;
    QHBoxLayout *upSlot = nullptr;
    QHBoxLayout *videoSlot = nullptr;
    QHBoxLayout *absentSlot = nullptr;
    QHBoxLayout *placeholderSlot = nullptr;
    QFrame *rowPanel = nullptr;
    int pageStart = 0;
    PreviewPageWidget *prevPageButton = nullptr;
    PreviewPageWidget *nextPageButtonWidget = nullptr;
    bool setupDone = false;
    // Grows on every reset, so that work resumed after processing events can
    // tell that the seats it was reading are gone.
    int generation = 0;
    int tileWidth = 208;
    int tileHeight = 117;
    int sixSeatCount = 6;
    QString seatEmptyImage;
    QString seatUpImage;
    QString seatImage;
    QString seatUpText;
};
