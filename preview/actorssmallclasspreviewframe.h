#pragma once

#include "preview/actors1vsnpreviewframe.h"

#include <QPointer>
#include <QStringList>

class QFrame;
class QVBoxLayout;

// The plain sixteen-seat grid of a small class: two rows of four seats on
// each side of a 270 x 135 teacher tile, filled from the teacher outward.
// A seat shows its placeholder until its student's stream arrives. Seats
// exist only for indexes 0 to 15: a student past them gets no tile.
class ActorsSmallClassPreviewFrame : public Actors1vsNPreviewFrame
{
    Q_OBJECT

public:
    static constexpr int SeatCount = 16;

    ActorsSmallClassPreviewFrame();
    ~ActorsSmallClassPreviewFrame() override;

    void setStudents(const QList<User *> &students) override;
    PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes) override;
    void removeVideoHolder(PreviewVideoHolder *holder) override;
    void removeStream(const QString &userId, StreamType streamTypes) override;
    void reset() override;
    void setupLayout() override;
    void showShareScreenOnTeacher(const QString &sharerName) override;
    void hideShareScreenOnTeacher() override;
    void layoutTiles() override;

    // The tile of seat i (0 to 15), null outside the grid or before the rows.
    PreviewFrame *seatTile(int index) const;
    PreviewFrame *teacherPreviewTile() const { return teacherTile; }

public slots:
    void onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame) override;

protected:
    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    void sortTiles(PreviewVideoHolder *holder) override;

private:
    struct Row
    {
        QFrame *frame = nullptr;
        QList<PreviewFrame *> tiles;
    };

    void createRows();
    Row createRow(QVBoxLayout *column, bool rightSide);
    bool currentUserIsTeacher() const;

    int studentCount = 0;
    QStringList studentIds;
    QList<Row> rows;
    QPointer<PreviewFrame> teacherTile;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
};
