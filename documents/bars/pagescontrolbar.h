#pragma once

#include "documents/bars/slidecontrolbar.h"

#include <QSize>
#include <QTimer>

class QPushButton;

// The page bar of slide decks and web courseware: first, previous, next and
// last page buttons (Home, Left, Right, End) around a "page/count" label.
// It follows the adapter's page and step by polling every 55 ms for its whole
// life, whoever turned the page, and announces every change.
class PagesControlBar : public SlideControlBar
{
    Q_OBJECT

public:
    PagesControlBar(const QString &containerID, QWidget *parent);

    // Visible only once the document has pages.
    void showBar() override;
    void hideBar() override;
    // Builds the buttons and label and starts the polling.
    void setupUi() override;

    int pageNum() const { return m_pageNum; }
    int pageIndex() const { return m_pageIndex; }
    int stepIndex() const { return m_stepIndex; }

signals:
    void signal_slidePageFlipped(const QString &containerID, int pageIndex, int stepIndex);
    void signal_slidePageChange();

public slots:
    void toFirstPage();
    void toPreviousPage();
    void toNextPage();
    void toLastPage();
    void slideOpened(bool successed) override;
    void slideWillEnd() override;
    // Clamps the page into 1..pageNum, shows it, and with sync announces it;
    // nothing when page and step are already shown.
    void updateSlidePageIndex(int pageIndex, int stepIndex, bool sync = true);
    void checkPageIndexChanged();

protected:
    // The page bar paints nothing behind its buttons.
    virtual void initBackground();
    virtual QPushButton *createButton(const QString &objectName, const QSize &size, const QString &normalIcon,
                                      const QString &hoverIcon, const QString &toolTip);

private:
    int m_pageNum = 0;
    int m_pageIndex = 0;
    int m_stepIndex = 0;
    QTimer m_pollTimer;
};
