#pragma once

#include "documents/bars/slidescrollbar.h"

#include <QBasicTimer>

// The scroll bar the document containers make: styled, commanding the page,
// and turning each settled scroll position into one scroll message for the
// class after a quiet period (a burst of positions gives one message).
class PagesScrollBar : public SlideScrollBar
{
    Q_OBJECT

public:
    PagesScrollBar(const QString &containerID, QWidget *parent);
    ~PagesScrollBar() override;

    void attachBar() override;
    void detachBar() override;
    // Sets the bar's style sheet.
    void init() override;
    // (Re)starts the quiet period after which the position is announced.
    void sendScrollMessage() override;

    // The quiet period, 500 ms unless a test shortens it.
    void setMessageDelay(int ms) { m_messageDelayMs = ms; }
    int messageDelay() const { return m_messageDelayMs; }

signals:
    // rate is the scroll position over the contents height.
    void signal_slidePageScrolled(const QString &docId, int pageIndex, double rate);

public slots:
    void scroll(int steps) override;
    void scrollTo(int offset) override;
    // A page-turning document scrolled down goes back to its top and
    // announces rate 0 at once; a PDF or Word page keeps its position.
    void scrollToTop() override;
    void slideOpened(bool successed) override;
    void slideWillEnd() override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_messageTimer;
    int m_messageDelayMs = 500;
};
