#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QString>

class ScrollBarFrame;
class WebPPTAdapter;

// A vertical bar beside a long web page (PDF and Word courseware): applies
// the scroll offsets the page reports and keeps its range in step with the
// page height. Messages reaching a bar that is not attached to the class
// board are logged and ignored; a destroyed adapter or frame makes every
// operation a no-op. Teacher side only; GUI thread only.
class SlideScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    // containerID is the owning container's key, sent with every signal.
    // The creator calls init() right after construction.
    SlideScrollBar(const QString &containerID, QWidget *parent);

    virtual void attachBar();
    virtual void detachBar();
    virtual void init();
    virtual void sendScrollMessage();

    // Binds the adapter once; the canvas-area signal is delivered directly so
    // that the canvas is resized before the adapter's signal returns.
    void setSlideAdapter(WebPPTAdapter *adapter);
    void setScrollBarFrame(ScrollBarFrame *frame);
    // Range, page step and single step from the holder's height and the
    // page's contents height; shows or hides the holder for PDF and Word.
    void adjustSingleStepLen();

    bool isAttached() const { return m_attached; }
    int lastOffset() const { return m_lastOffset; }
    QString containerID() const { return m_containerID; }

public slots:
    // Steps of the single step; positive steps scroll towards the top.
    virtual void scroll(int steps);
    virtual void scrollTo(int offset);
    virtual void scrollToTop();
    virtual void slideOpened(bool successed) = 0;
    virtual void slideWillEnd() = 0;
    // The page reports a new scroll position.
    virtual void updateScrollOffset(int offset);
    // The page needs a canvas this high (-1: its contents height).
    virtual void updateScribbleCanvasArea(int height);

protected:
    WebPPTAdapter *adapter() const;
    ScrollBarFrame *frame() const;
    void setAttached(bool attached) { m_attached = attached; }
    // Logs "waring unattached scroll bar received message. <operation>" and
    // answers false when the bar is not attached.
    bool checkAttached(const char *operation) const;

private:
    void connectValueToScroll();
    void disconnectValueFromScroll();

    QPointer<WebPPTAdapter> m_adapter;
    QPointer<ScrollBarFrame> m_frame;
    QString m_containerID;
    bool m_attached = false;
    int m_lastOffset = 0;
    QMetaObject::Connection m_valueConnection;
};
