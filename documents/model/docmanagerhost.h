#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class ClassEntry;
class DocItem;
class QObject;
class QWidget;
class QyPageControlBar;
class ScribbleRoom;
class ScrollBarFrame;
class SlideAdapter;
class WhiteBoardPanel;

// What the document manager needs of the teacher's class board it is attached
// to: the widgets documents are laid into, the drawing layer, and the board's
// handlers of the shown document's page turns, scrolls and clicks. The
// teacher's board implements it; GUI thread only.
class DocManagerHost
{
public:
    virtual ~DocManagerHost() = default;

    // The board as a QObject: the manager forgets the host when it is
    // destroyed, and it is the context of the manager's connections to it.
    virtual QObject *hostObject() = 0;
    // The slide area documents are laid out in, the page-bar host and the
    // scroll-bar frame; not owned by the manager.
    virtual QWidget *sliderFrameWidget() = 0;
    virtual QWidget *pageControlBarHost() = 0;
    virtual ScrollBarFrame *scrollBarFrame() = 0;
    // May be null (a board without drawing layer).
    virtual WhiteBoardPanel *whiteBoardPanel() = 0;
    virtual ScribbleRoom *scribbleRoom() = 0;
    // The board's class; null without one.
    virtual const ClassEntry *currentClass() = 0;

    // The shown document's adapter and page bar (either may be null; both
    // null when no document is shown).
    virtual void setActiveSlideAdapter(SlideAdapter *adapter, QyPageControlBar *pageBar) = 0;
    // A document opened (docked or floating).
    virtual void onDocOpened(DocItem *item) = 0;
    // The shown document's page bar and scroll bar reported a change.
    virtual void slidePageFlipped(const QString &docId, int pageIndex, int stepIndex) = 0;
    virtual void slidePageScrolled(const QString &docId, int pageIndex, double rate) = 0;
    // A click on the shown document, to be sent to the class.
    virtual void onSlideMouseMove(int type, QPoint point, QSize rect) = 0;
};
