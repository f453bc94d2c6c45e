/*
 * Shows a strip of page thumbnails for a slide document and keeps its highlight on the current
 * page. setSlideAdapter connects the sources and starts loadThumbnails, which hands each accepted
 * picture to a ProgramPicture of its own; onThumbnail waits for the last outcome, builds the cards
 * in page order and lets showCards show or hide the frame. A click on a card moves the adapter to
 * that slide, while a flip signalled by the page bar moves the highlight. setupUi has to run
 * before an adapter is set or the previews are reset, since both use the list it creates.
 */
#include "documents/bars/coursewarepreviewframe.h"

#include "documents/bars/pagescontrolbar.h"
#include "documents/model/slideadapter.h"
#include "widgets/pictures/pictureheadercheck.h"
#include "widgets/pictures/programpicture.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The length of "data:image/jpeg;base64,"; the prefix itself is not checked.
const int kDataUrlPrefix = 23;
// A card is 90 px high: its picture comes from the picture program at most
// as large as a 16:9 page twice that high, for a screen of twice the
// density.
const qint64 kThumbnailPixels = 320 * 180;

// Scales the width to a height of 90 px: a 320 x 180 picture gives 160. A height of 0 gives 0
// instead of a division by zero.
int cardWidth(const QPixmap &picture)
{
    return picture.height() > 0 ? picture.width() * 90 / picture.height() : 0;
}

} // namespace

CourseWareItemView::CourseWareItemView(int page, const QPixmap &picture, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_picture(picture)
{
    // The list has to be fetched during construction: setItemWidget later makes the card a child
    // of the list's viewport, and the parent is then no longer the strip.
    if (auto *strip = qobject_cast<CourseWarePreviewFrame *>(parent)) {
        m_listWidget = strip->listWidget();
    }
    setAttribute(Qt::WA_DeleteOnClose);
    const int w = cardWidth(picture);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(w, 120);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *thumb = new QLabel(this);
    thumb->setObjectName(QStringLiteral("thumLabel"));
    thumb->setFixedSize(w, 90);
    // The 6 px less in each direction leave room for the 3 px border on every side; a card 160
    // wide holds a picture of 154 x 84. The aspect ratio can be ignored because the card's width
    // already follows it.
    thumb->setPixmap(picture.scaled(w - 6, 90 - 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    thumb->setAlignment(Qt::AlignCenter);
    thumb->setMouseTracking(true);
    layout->addWidget(thumb, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    auto *number = new QLabel(QString::number(page), this);
    number->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    number->setStyleSheet(QStringLiteral("background-color: transparent; color:#3a4551; font-size:12px;"));
    layout->addWidget(number, 0, Qt::AlignHCenter);
    setMouseTracking(true);
    thumb->installEventFilter(this);
    number->installEventFilter(this);
    setHighlighted(false);
}

void CourseWareItemView::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    // Both borders are 3 px wide, so changing the highlight does not shift the picture. The
    // selector depends on the object name the constructor gave the thumbnail label.
    setStyleSheet(highlighted ? QStringLiteral("#thumLabel {border: 3px solid rgb(29,209,177);border-radius:4px;}")
                              : QStringLiteral("#thumLabel {border: 3px solid rgb(255,255,255);border-radius:4px;}"));
}

bool CourseWareItemView::eventFilter(QObject *, QEvent *)
{
    // False lets the events of the two labels go on to them.
    return false;
}

void CourseWareItemView::moveEvent(QMoveEvent *) {}

void CourseWareItemView::mouseMoveEvent(QMouseEvent *) {}

void CourseWareItemView::leaveEvent(QEvent *) {}

CourseWarePreviewFrame::CourseWarePreviewFrame(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseWarePreviewFrame"));
    // Qt::Window makes the frame a top-level window even when it has a parent. Its controls come
    // only with setupUi.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

QPushButton *CourseWarePreviewFrame::makeScrollButton(const QString &normal, const QString &hover)
{
    // Put in no layout, so that it can lie over an end of the list; resizeEvent gives it its
    // place.
    auto *button = new QPushButton(m_inner);
    button->setFixedSize(30, 60);
    button->setStyleSheet(QStringLiteral("QPushButton { image: url(':/icon/images/%1'); border: none; "
                                         "background-color: transparent;} QPushButton:hover {image: "
                                         "url(':/icon/images/%2');} ")
                              .arg(normal, hover));
    return button;
}

void CourseWarePreviewFrame::setupUi()
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(160);
    QFile qss(QStringLiteral(":/qss/scripts/coursewarepreviewframe.qss"));
    if (qss.open(QIODevice::ReadOnly)) {
        setStyleSheet(QString::fromUtf8(qss.readAll()));
    }
    setFrameShadow(QFrame::Plain);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_inner = new QFrame(this);
    m_inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_inner->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 200);"));
    outer->addWidget(m_inner);
    auto *inner = new QHBoxLayout(m_inner);
    // Of the frame's 160 px, the margins of 20 above and below leave 120, the height of a card.
    inner->setContentsMargins(0, 20, 0, 20);
    inner->setSpacing(0);

    m_listWidget = new QListWidget(m_inner);
    m_listWidget->setAttribute(Qt::WA_TranslucentBackground);
    m_listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listWidget->setSpacing(5);
    m_listWidget->setFlow(QListView::LeftToRight);
    m_listWidget->setMouseTracking(true);
    m_listWidget->setFocusPolicy(Qt::NoFocus);
    m_listWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    inner->addWidget(m_listWidget);
    connect(m_listWidget, &QListWidget::itemClicked, this, &CourseWarePreviewFrame::setCurrentItem);

    // Created after the list because later siblings are stacked on top; otherwise the list would
    // cover the buttons.
    m_left = makeScrollButton(QStringLiteral("icon_ppt_preview_scroll_left"),
                              QStringLiteral("icon_ppt_preview_scroll_left_hover"));
    m_right = makeScrollButton(QStringLiteral("icon_ppt_preview_scroll_right"),
                               QStringLiteral("icon_ppt_preview_scroll_right_hover"));
    connect(m_left, &QPushButton::clicked, this, &CourseWarePreviewFrame::onScrollLeft);
    connect(m_right, &QPushButton::clicked, this, &CourseWarePreviewFrame::onScrollRight);
}

QList<CourseWareItemView *> CourseWarePreviewFrame::cards() const
{
    QList<CourseWareItemView *> alive;
    for (const QPointer<CourseWareItemView> &card : m_cards) {
        // Clearing the list also deletes the cards set on its items, so a guarded pointer may have
        // become null.
        if (card) {
            alive << card.data();
        }
    }
    return alive;
}

void CourseWarePreviewFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // A resize can come before setupUi has made the buttons. At the fixed height of 160 they sit
    // at y = 50.
    if (m_left && m_right) {
        m_left->setGeometry(0, (height() - 60) / 2, 30, 60);
        m_right->setGeometry(width() - 30, (height() - 60) / 2, 30, 60);
    }
}

// Undoes the connections setSlideAdapter makes, so that the previous document can no longer reload
// this strip or move its highlight.
void CourseWarePreviewFrame::disconnectSources()
{
    if (m_adapter) {
        disconnect(m_adapter, &SlideAdapter::signal_slideOpened, this, &CourseWarePreviewFrame::onIcourseReady);
    }
    if (m_pageBar) {
        disconnect(m_pageBar, &PagesControlBar::signal_slidePageFlipped, this,
                   &CourseWarePreviewFrame::pptadapterPageIndexChanged);
    }
}

void CourseWarePreviewFrame::setSlideAdapter(SlideAdapter *adapter)
{
    // Setting the adapter already in use keeps its cards and only shows them again; with no cards
    // the frame's visibility stays as it is.
    if (adapter && adapter == m_adapter) {
        if (!cards().isEmpty()) {
            show();
        }
        return;
    }
    disconnectSources();
    m_listWidget->clear();
    m_cards.clear();
    // Replaced only after disconnectSources, which needs the old bar in m_pageBar. The new bar
    // must therefore be in m_nextPageBar before this method is called.
    m_pageBar = m_nextPageBar;
    if (m_pageBar) {
        connect(m_pageBar, &PagesControlBar::signal_slidePageFlipped, this,
                &CourseWarePreviewFrame::pptadapterPageIndexChanged);
    }
    m_adapter = adapter;
    if (m_adapter) {
        connect(m_adapter, &SlideAdapter::signal_slideOpened, this, &CourseWarePreviewFrame::onIcourseReady);
    }
    loadThumbnails();
}

// setSlideAdapter has already loaded once by now; a successful opening loads again and replaces
// the result, a failed one just hides the strip.
void CourseWarePreviewFrame::onIcourseReady(bool b)
{
    if (b) {
        loadThumbnails();
    } else {
        hide();
    }
}

void CourseWarePreviewFrame::loadThumbnails()
{
    if (!m_adapter) {
        return;
    }
    // A later load replaces the cards of an earlier one, and its pictures.
    m_listWidget->clear();
    m_cards.clear();
    dropPendingThumbnails();
    // Text that is not valid JSON, or is no array, yields an empty array: no card is made and the
    // frame ends up hidden.
    const QJsonArray pages = QJsonDocument::fromJson(m_adapter->slidesInfo().toUtf8()).array();
    for (int i = 0; i < pages.size(); ++i) {
        const QJsonObject page = pages.at(i).toObject();
        if (!page.contains(QLatin1String("thum"))) {
            continue;
        }
        const QByteArray data =
            QByteArray::fromBase64(page.value(QLatin1String("thum")).toString().mid(kDataUrlPrefix).toLatin1());
        // The uploader names the pictures: judged by their headers first, and
        // decoded only by the picture program, no larger than a card shows
        // them. A page's thumbnail is a JPEG (or a PNG) that the document
        // service made; any other format (an SVG's drawing, an icon's
        // entries, an animation's frames) is no thumbnail.
        const PictureHeaderCheck check =
            PictureHeaderCheck::of(data, data.size(), PictureHeaderCheck::Wanted::Thumbnail);
        if (check.noPicture) {
            qInfo().noquote() << "CourseWarePreviewFrame::loadThumbnails: page" << i + 1 << "has no picture";
            continue;
        }
        if (!check.refusal.isEmpty()) {
            qInfo().noquote() << "CourseWarePreviewFrame::loadThumbnails: page" << i + 1
                              << "has a picture beyond the bounds:" << check.refusal;
            continue;
        }
        // Must be in m_pending before decode is called, because onThumbnail finds the page by its
        // program pointer. The false marks the outcome as still open.
        m_pending.push_back(PendingThumbnail{i + 1, new ProgramPicture(this), QImage(), false});
        ProgramPicture *program = m_pending.back().program;
        const int number = i + 1;
        connect(program, &ProgramPicture::ready, this,
                [this, program](const QImage &image) { onThumbnail(program, image); });
        // A failure counts as an outcome too: the null image marks the page as done. Without it,
        // one bad picture would keep onThumbnail waiting and no card would appear.
        connect(program, &ProgramPicture::failed, this, [this, program, number](const QString &why) {
            qInfo().noquote() << "CourseWarePreviewFrame::loadThumbnails: page" << number << "has no picture:" << why;
            onThumbnail(program, QImage());
        });
        program->decode(data, kThumbnailPixels);
    }
    // With nothing to decode, no outcome will come to call showCards; called here with no cards,
    // it hides the frame.
    if (m_pending.empty()) {
        showCards();
    }
}

// Records one outcome and builds the cards once none is open. If pages 1 to 3 finish in the order
// 3, 1, 2, the first two calls return early and the third makes all the cards.
void CourseWarePreviewFrame::onThumbnail(ProgramPicture *program, const QImage &image)
{
    bool all = true;
    for (PendingThumbnail &pending : m_pending) {
        if (pending.program == program) {
            pending.image = image;
            pending.done = true;
        }
        all = all && pending.done;
    }
    if (!all) {
        return;
    }
    // In page order, once every picture came.
    for (const PendingThumbnail &pending : m_pending) {
        // A failed page gets no card; the cards after it still carry their own page numbers.
        if (pending.image.isNull() || pending.image.height() <= 0) {
            continue;
        }
        const QPixmap picture = QPixmap::fromImage(pending.image);
        auto *card = new CourseWareItemView(pending.page, picture, this);
        m_cards << card;
        auto *item = new QListWidgetItem(m_listWidget);
        m_listWidget->setItemWidget(item, card);
        // Keeps the width of the last card made. The scroll arithmetic takes every card to be this
        // wide, so it presumes pages of one shape.
        m_itemWidth = cardWidth(picture);
        item->setSizeHint(QSize(m_itemWidth, 90));
    }
    dropPendingThumbnails();
    showCards();
}

void CourseWarePreviewFrame::dropPendingThumbnails()
{
    // Deletion is deferred because onThumbnail gets here from inside a signal of one of these
    // programs, which must outlive its own emission.
    for (PendingThumbnail &pending : m_pending) {
        // Its outcome, still to come, is never reported.
        pending.program->deleteLater();
        disconnect(pending.program, nullptr, this, nullptr);
    }
    m_pending.clear();
}

void CourseWarePreviewFrame::showCards()
{
    // The bar's signal tells only of flips, so the page it already stands on is asked for here.
    if (!m_cards.isEmpty() && m_pageBar) {
        pptadapterPageIndexChanged(QString(), m_pageBar->pageIndex(), 0);
    }
    if (!m_cards.isEmpty()) {
        // Shown before the buttons are worked out, as that depends on the list's width and item
        // positions, which the layout settles on showing.
        show();
        updateScrollButtonState();
        emit signal_loaded();
    } else {
        hide();
    }
}

void CourseWarePreviewFrame::resetPreviews()
{
    disconnectSources();
    // Keeps outcomes still to come from filling the emptied strip again.
    dropPendingThumbnails();
    m_listWidget->clear();
    m_cards.clear();
    // Stands for no page: showEvent then leaves the scroll position alone.
    m_currentPage = -1;
}

void CourseWarePreviewFrame::scroll(int) {}

// Matches the row against the position in cards(), which works because onThumbnail appends card
// and list item together. A row outside the list clears every highlight.
void CourseWarePreviewFrame::highlight(int row)
{
    const QList<CourseWareItemView *> shown = cards();
    for (int i = 0; i < shown.size(); ++i) {
        shown[i]->setHighlighted(i == row);
    }
}

void CourseWarePreviewFrame::setCurrentItem(QListWidgetItem *item)
{
    const int row = m_listWidget->row(item);
    // Rows count from 0 and slides from 1: a click on the third card has row 2 and asks for slide
    // 3.
    m_currentPage = row + 1;
    if (m_adapter) {
        m_adapter->gotoSlide(m_currentPage, 0);
    }
    // Moves at once, whether or not a page bar reports the flip.
    highlight(row);
}

void CourseWarePreviewFrame::pptadapterPageIndexChanged(const QString &, int pageindex, int)
{
    // Page 1 is row 0. A page below 1 or past the last row changes neither the highlight nor
    // m_currentPage.
    if (pageindex < 1 || !m_listWidget->item(pageindex - 1)) {
        return;
    }
    m_currentPage = pageindex;
    highlight(pageindex - 1);
}

// Number of whole cards that fit, counting 10 px of spacing for each: a list 1000 px wide with
// cards of 160 gives 1000 / 170 = 5.
int CourseWarePreviewFrame::capacity() const
{
    return m_listWidget->width() / (m_itemWidth + 10);
}

// Tests the point at the list's left edge, half way down the frame; -1 when no item lies there, as
// in an empty list.
int CourseWarePreviewFrame::firstVisibleRow() const
{
    QListWidgetItem *item = m_listWidget->itemAt(QPoint(0, height() / 2));
    return item ? m_listWidget->row(item) : -1;
}

// The same test at the right edge; -1 also when the cards end short of it.
int CourseWarePreviewFrame::lastVisibleRow() const
{
    QListWidgetItem *item = m_listWidget->itemAt(QPoint(m_listWidget->width(), height() / 2));
    return item ? m_listWidget->row(item) : -1;
}

void CourseWarePreviewFrame::updateScrollButtonState()
{
    const int first = firstVisibleRow();
    const int last = lastVisibleRow();
    qInfo().noquote() << "CourseWarePreviewFrame::updateScrollButtonState: lastVisibleIndex=" << last;
    m_left->setVisible(first > 0);
    // Visible when more rows show than fit, when rows follow the last visible one, or when the
    // total exceeds the capacity. The last condition does not depend on the scroll position: 8
    // cards with room for 5 keep the button everywhere.
    m_right->setVisible(last - first + 1 > capacity() || (last >= 0 && last + 1 < m_listWidget->count()) ||
                        m_listWidget->count() > capacity());
}

void CourseWarePreviewFrame::onScrollLeft()
{
    const int first = firstVisibleRow();
    if (first < 0) {
        return;
    }
    // Brings in one card per click: with row 3 as the first visible, row 2 is scrolled into view.
    // At row 0 only the buttons are updated.
    if (first > 0) {
        m_listWidget->scrollToItem(m_listWidget->item(first - 1));
    }
    updateScrollButtonState();
}

void CourseWarePreviewFrame::onScrollRight()
{
    const int first = firstVisibleRow();
    const int last = lastVisibleRow();
    if (first >= 0 && last >= 0) {
        // More rows than fit means that one is cut off, so the last is completed before a new one
        // comes in. With a capacity of 5, rows 2 to 7 are six, and row 7 is scrolled fully into
        // view; with rows 2 to 6, row 7 comes next.
        if (last - first + 1 > capacity()) {
            m_listWidget->scrollToItem(m_listWidget->item(last));
        } else if (last + 1 < m_listWidget->count()) {
            m_listWidget->scrollToItem(m_listWidget->item(last + 1));
        }
    }
    updateScrollButtonState();
}

void CourseWarePreviewFrame::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Page changes move only the highlight, so the scroll position catches up here, when the strip
    // is shown. Nothing is done before a page is known or before setupUi has made the list.
    if (m_currentPage < 1 || !m_listWidget) {
        return;
    }
    const int first = firstVisibleRow();
    // Scrolls when the current card lies left of the first visible one or its right edge is past
    // the list. With first row 2, cards of 160 and a list of 1000, page 7 ends at 5 * 170 - 5 =
    // 845 and stays, while page 8 ends at 1015 and is scrolled to.
    if (m_currentPage - 1 < first || (m_currentPage - first) * (m_itemWidth + 10) - 5 > m_listWidget->width()) {
        if (QListWidgetItem *item = m_listWidget->item(m_currentPage - 1)) {
            m_listWidget->scrollToItem(item);
        }
    }
}
