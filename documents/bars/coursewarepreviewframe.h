#pragma once

#include <QFrame>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <vector>

class PagesControlBar;
class ProgramPicture;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class SlideAdapter;

// One page card of the courseware strip: the page's picture, 90 high with
// its aspect ratio, over the page number. Deleted when closed.
class CourseWareItemView : public QWidget
{
    Q_OBJECT

public:
    // parent is the strip; page counts from 1.
    CourseWareItemView(int page, const QPixmap &picture, QWidget *parent);

    int page() const { return m_page; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_page;
    QPixmap m_picture;
    QPointer<QListWidget> m_listWidget;
    bool m_highlighted = false;
};

// The teacher's strip of page thumbnails for the document just opened: one
// card per page from the adapter's pages information, the page the page bar
// reports highlighted, and a click on a card turning the document to that
// page. The thumbnails are the uploader's pictures: each is decoded only by
// the picture program (ProgramPicture), and the cards are laid out once all
// of them came (signal_loaded). One per teacher class board, which binds the
// adapter and the page bar it follows. GUI thread only.
class CourseWarePreviewFrame : public QFrame
{
    Q_OBJECT

public:
    explicit CourseWarePreviewFrame(QWidget *parent = nullptr);

    // Builds the strip; called once right after construction.
    void setupUi();
    // The page bar of the board's active document, whose page changes the
    // strip follows from the next binding on; the teacher's board sets it
    // before binding an adapter (null: follow none).
    void setPageBar(PagesControlBar *bar) { m_nextPageBar = bar; }
    // Binds the strip to a newly opened document and loads its thumbnails;
    // the same adapter again only shows a strip that has cards.
    void setSlideAdapter(SlideAdapter *adapter);
    // Empties the strip.
    void resetPreviews();

    int currentPage() const { return m_currentPage; }
    int itemWidth() const { return m_itemWidth; }
    QList<CourseWareItemView *> cards() const;
    QListWidget *listWidget() const { return m_listWidget; }
    // How many cards fit the list's width.
    int capacity() const;

signals:
    void signal_loaded();

public slots:
    void scroll(int);
    void setCurrentItem(QListWidgetItem *item);
    void pptadapterPageIndexChanged(const QString &id, int pageindex, int step);
    void onIcourseReady(bool b);
    void onScrollRight();
    void onScrollLeft();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadThumbnails();
    // A page's picture came from the picture program (null: none).
    void onThumbnail(ProgramPicture *program, const QImage &image);
    void dropPendingThumbnails();
    void showCards();
    void highlight(int row);
    void disconnectSources();
    void updateScrollButtonState();
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    QPushButton *makeScrollButton(const QString &normal, const QString &hover);

    QFrame *m_inner = nullptr;
    QListWidget *m_listWidget = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    QPointer<SlideAdapter> m_adapter;
    QPointer<PagesControlBar> m_pageBar;
    QPointer<PagesControlBar> m_nextPageBar;
    QList<QPointer<CourseWareItemView>> m_cards;
    int m_currentPage = -1;
    int m_itemWidth = 120;
    // The pages whose pictures are at the picture program, in page order.
    struct PendingThumbnail
    {
        int page = 0;
        ProgramPicture *program = nullptr;
        QImage image;
        bool done = false;
    };
    std::vector<PendingThumbnail> m_pending;
};
