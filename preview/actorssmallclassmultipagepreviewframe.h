#pragma once

#include "preview/seatgrid.h"
#include "preview/smallclassseatframe.h"

// The teacher's and assistant's frame of a "super" small class: a fixed grid
// of 16 seat tiles, two rows of four on each side of a larger teacher tile,
// showing the students 16 at a time. Page p shows seat records 16p to
// 16p + 15; the holders of students off the page give their tile back and
// their players stop. Tile sizes follow the content layout policy 500 ms
// after its last request.
class ActorsSmallClassMultiPagePreviewFrame : public SmallClassSeatFrame
{
    Q_OBJECT

public:
    static constexpr int PageSize = 16;

    ActorsSmallClassMultiPagePreviewFrame();
    ~ActorsSmallClassMultiPagePreviewFrame() override;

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
    void relayoutTiles() override;

    int currentPage() const { return page; }
    int seatIndexOf(const QString &userId) const;
    // The seat slot (0 to 15) of the user on the current page; -1 off the page.
    int pageSlotOf(const QString &userId) const;
    int seatState(const QString &userId) const;
    int seatRecordCount() const { return seats.size(); }
    QString seatUserId(int index) const;
    const QList<PreviewFrame *> &seatTileList() const { return seatTiles; }

public slots:
    void onPrePreviewPageClick() override;
    void onNextPreviewPageClick() override;
    void refreshLayout();

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void onFloatPreviewsChanged() override;
    int maxFloatPreviews() const override;

private:
    PreviewVideoHolder *createStudentHolder(User *user);
    void createTeacherTile();
    void createSeats();
    void setSeatState(PreviewVideoHolder *holder, int state);
    void removeStudent(const QString &userId);
    void showPage();
    void updatePageButtons();
    void applyTileSizes();
    void showTilesAgain();
    void giveSeatTile(PreviewVideoHolder *holder, int slot);

    QList<PreviewFrame *> seatTiles;
    SeatGrid grid;
    int teacherWidth = 288;
    int teacherHeight = 162;
    int seatWidth = 130;
    int seatHeight = 79;
    int page = 0;
    int layoutTimerId = 0;
    bool teacherUp = false;
};
