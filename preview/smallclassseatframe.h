#pragma once

#include "preview/actors1vsnpreviewframe.h"

#include <QStringList>

class PreviewPageWidget;
struct SeatInfo;

// What the small-class seat frames share: the seat records, the teacher's
// tile and holder, the two page arrows (windows of the main window, so they
// can sit over the class board) and the pictures a seat shows while its
// student is away or up. The derived frame arranges the seats and pages them.
class SmallClassSeatFrame : public Actors1vsNPreviewFrame
{
    Q_OBJECT

public:
    ~SmallClassSeatFrame() override;

    void showShareScreenOnTeacher(const QString &sharerName) override;
    void hideShareScreenOnTeacher() override;
    void layoutTiles() override;

    PreviewFrame *teacherPreviewTile() const { return teacherTile; }
    PreviewPageWidget *previousPageButton() const { return prevPageButton; }
    PreviewPageWidget *nextPageButton() const { return nextPageButtonWidget; }

public slots:
    void onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame) override;
    virtual void onPrePreviewPageClick() = 0;
    virtual void onNextPreviewPageClick() = 0;

protected:
    // seatUpText: the text an "up" seat shows, read from the resources.
    explicit SmallClassSeatFrame(const QString &seatUpText);

    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    void sortTiles(PreviewVideoHolder *holder) override;

    // The class's student limit; `fallback` without a client context.
    static int maxStudents(int fallback);
    // The teacher's holder, made on her first stream, on the teacher tile.
    PreviewVideoHolder *attachTeacher(User *user, QObject *source, int sourceType, StreamType streamTypes);
    // The teacher tile shows the "up" picture while her video is on the platform.
    void showTeacherUp();
    // A seat up shows the "up" picture and text, any other the seat picture.
    void showSeatPicture(PreviewFrame *tile, int state) const;
    PreviewFrame *newSeatTile(const QSize &size);
    // A student's holder drawn on her seat tile, before her stream comes.
    PreviewVideoHolder *newSeatHolder(User *user, PreviewFrame *tile);
    int upSeatCount() const;
    void hidePageButtons();

    int studentCount = 0;
    QStringList studentIds;
    PreviewFrame *teacherTile = nullptr;
    PreviewVideoHolder *teacherHolder = nullptr;
    QList<SeatInfo *> seats;
    PreviewPageWidget *prevPageButton = nullptr;
    PreviewPageWidget *nextPageButtonWidget = nullptr;
    bool setupDone = false;
    QString seatUpImage;
    QString seatImage;
    QString seatUpText;
};
