#pragma once

#include <QObject>
#include <QSize>

class Actors1vsNPreviewFrame;
class ClassBoard;

// Computes the fixed sizes of the board's two big areas, the core video
// frame and the slide frame, from the size of its content frame, and applies
// them at once. The board owns its policy; a policy keeps no state of its
// own beyond the board it lays out.
class ClassBoardContentLayoutPolicy : public QObject
{
    Q_OBJECT

public:
    explicit ClassBoardContentLayoutPolicy(ClassBoard *board);

    virtual void updateLayout(bool fullscreen) = 0;
    // The teacher's announced workspace; the fixed-aspect policies ignore it.
    virtual void updateWorkingspace(int width, int height);

    // The slide fitted into an area to the media's aspect, snapped to the
    // area where it misses it by less than 2 pixels. A media or an area size
    // that is not positive keeps the area's size.
    static QSize fitWorkingspace(const QSize &area, const QSize &media);

protected:
    // Logs and applies both sizes (the slide first), unless the content
    // frame has no width yet.
    void apply(const QSize &video, const QSize &slide, bool applyVideo = true);
    // Pixels the actors row takes from the content height; 0 without a row.
    int actorsRowAllowance() const;
    QSize contentSize() const;

    ClassBoard *m_board;
};

class FixedApsect4x3ClassBoardContentLayoutPolicy : public ClassBoardContentLayoutPolicy
{
    Q_OBJECT

public:
    using ClassBoardContentLayoutPolicy::ClassBoardContentLayoutPolicy;

    void updateLayout(bool fullscreen) override;
    virtual void layoutFullscreen();
    virtual void layoutNormal();

    // The largest area of the aspect (unitWidth:unitHeight, on an even unit)
    // that fits the width less the margin, at most 1600 x 1200.
    static QSize fixedAspectSize(const QSize &content, int unitWidth, int unitHeight, int widthMargin = 0);
};

class FixedApsect16x9ClassBoardContentLayoutPolicy : public ClassBoardContentLayoutPolicy
{
    Q_OBJECT

public:
    using ClassBoardContentLayoutPolicy::ClassBoardContentLayoutPolicy;

    void updateLayout(bool fullscreen) override;
    virtual void layoutFullscreen();
    virtual void layoutNormal();
};

class FixedApsectSmallGroupClassBoardContentLayoutPolicy : public FixedApsect4x3ClassBoardContentLayoutPolicy
{
    Q_OBJECT

public:
    using FixedApsect4x3ClassBoardContentLayoutPolicy::FixedApsect4x3ClassBoardContentLayoutPolicy;

    void updateWorkingspace(int width, int height) override;
    void layoutFullscreen() override;

    // The 16:9 slide inside (width, height).
    static QSize fit16x9(int width, int height);

    // The small-class seat row over a content frame of width x height: the
    // tile height and row width handed to the seat frame, the row's top and
    // bottom margin, and the height left to the slide.
    struct SeatRow
    {
        int tileHeight = 0;
        int width = 0;
        int margin = 0;
        int slideHeight = 0;
    };
    static SeatRow seatRow(int width, int height, bool singleRow, int seatCount, int spacing);

private:
    // The board's small-class seat frame in class mode 4, else null.
    Actors1vsNPreviewFrame *seatFrame() const;
};

class FitAspectClassBoardContentLayoutPolicy : public ClassBoardContentLayoutPolicy
{
    Q_OBJECT

public:
    using ClassBoardContentLayoutPolicy::ClassBoardContentLayoutPolicy;

    void updateLayout(bool fullscreen) override;
    void updateWorkingspace(int width, int height) override;
};
