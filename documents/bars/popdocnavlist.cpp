/*
 * Shows the open documents as a row of thumbnail cards in a translucent window placed directly
 * above the anchor widget. showDocList rebuilds the cards from the two container callbacks, then
 * places and shows the window; a click on a card goes to setCurrentItem, which emits
 * signal_openDoc and hides the list. Card rows equal container positions, which is how a row is
 * turned back into a document. setContainerSource and setupUi have to come before showDocList, as
 * it reads the callbacks and uses the widgets they set.
 */
#include "documents/bars/popdocnavlist.h"

#include "documents/bars/thumbnailview.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "widgets/confirmdialog.h"

#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A style file that can't be opened gives an empty string, which leaves the widget without its own
// styling and raises no error.
QString readStyle(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

POpDocNavList::POpDocNavList(QWidget *parent)
    : QFrame(parent)
    , m_anchor(parent)
{
    setObjectName(QStringLiteral("docNavList"));
}

POpDocNavList::~POpDocNavList()
{
    qInfo().noquote() << "test";
}

void POpDocNavList::setContainerSource(std::function<QList<DocContainer *>()> containers,
                                       std::function<DocContainer *()> current)
{
    // Functions are kept instead of a list, so each use asks for the containers as they are at
    // that moment.
    m_containers = std::move(containers);
    m_current = std::move(current);
}

void POpDocNavList::setupUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 20, 0, 0);
    auto *center = new QFrame(this);
    center->setObjectName(QStringLiteral("centerFrame"));
    center->setAttribute(Qt::WA_TranslucentBackground);
    auto *stack = new QStackedLayout;
    stack->setStackingMode(QStackedLayout::StackAll);

    // The arrows belong to no layout; layoutButtons places them by hand. Being created after the
    // centre frame, they are stacked above it and overlap the ends of the list.
    m_previous = new QPushButton(this);
    m_previous->setObjectName(QStringLiteral("previousBtn"));
    m_previous->setFlat(true);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("nextBtn"));
    m_next->setFlat(true);

    m_listWidget = new QListWidget(center);
    m_listWidget->setAttribute(Qt::WA_TranslucentBackground);
    m_listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listWidget->setSpacing(5);
    m_listWidget->setFlow(QListView::LeftToRight);
    m_listWidget->setMouseTracking(true);
    m_listWidget->setFocusPolicy(Qt::NoFocus);
    stack->addWidget(m_listWidget);
    center->setLayout(stack);
    outer->addWidget(center);

    initStyle();

    connect(m_listWidget, &QListWidget::itemClicked, this, &POpDocNavList::setCurrentItem);
    connect(m_previous, &QPushButton::clicked, this, [this] { scroll(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { scroll(1); });
    connect(this, &POpDocNavList::sig_showORHidden, this, &POpDocNavList::sl_showORHidden);
}

void POpDocNavList::initStyle()
{
    // Qt::Window makes this a top-level window despite its parent, so showDocList has to position
    // it in global coordinates.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(readStyle(QStringLiteral(":/qss/scripts/docnavlist.qss")));
}

void POpDocNavList::layoutButtons()
{
    const int width = m_anchor ? m_anchor->width() : this->width();
    resize(width, 180);
    m_previous->setGeometry(0, 26, 47, 88);
    // Flush with the right edge: at width 800 the button covers x from 752 to 800.
    m_next->setGeometry(width - 48, 26, 48, 88);
}

QListWidgetItem *POpDocNavList::addItemWidget(QWidget *card)
{
    // Constructing the item with the list appends it, which keeps rows in container order; it must
    // be in the list before setItemWidget can attach the card. The list takes over the card, so
    // clear() in showDocList also disposes of the old ones.
    auto *item = new QListWidgetItem(m_listWidget);
    item->setBackground(QColor(QStringLiteral("#fff")));
    m_listWidget->setItemWidget(item, card);
    item->setSizeHint(QSize(176, 136));
    return item;
}

void POpDocNavList::showDocList()
{
    layoutButtons();
    m_listWidget->clear();
    const QList<DocContainer *> containers = m_containers ? m_containers() : QList<DocContainer *>();
    DocContainer *active = m_current ? m_current() : nullptr;
    if (active) {
        // The snapshot is renewed before the cards are built, so the active document's card can
        // show its current state.
        active->updateSnapshot();
        int activeRow = -1;
        for (int i = 0; i < containers.size(); ++i) {
            if (containers[i] == active) {
                activeRow = i;
            }
            auto *card = new ThumbnailView(containers[i], i, this, i == activeRow);
            card->setContainerLookup([this](int row) { return containerAt(row); });
            connect(card, &ThumbnailView::signal_itemRemoved, this, &POpDocNavList::sl_showORHidden);
            connect(card, &ThumbnailView::signal_openDoc, this, &POpDocNavList::signal_openDoc);
            QListWidgetItem *item = addItemWidget(card);
            item->setSelected(i == activeRow);
        }
        // If the active container isn't in the list, activeRow is still -1 and no row becomes
        // current.
        m_listWidget->setCurrentRow(activeRow);
    }
    if (m_anchor) {
        const QPoint corner = m_anchor->mapToGlobal(QPoint(0, 0));
        const int x = corner.x() - (width() - m_anchor->width()) / 2;
        // The window's bottom edge meets the anchor's top. With the anchor's corner at (100, 600),
        // equal widths and a height of 180, the window goes to (100, 420).
        move(x, corner.y() - height());
        sl_showORHidden();
        show();
    }
}

DocContainer *POpDocNavList::containerAt(int row) const
{
    const QList<DocContainer *> containers = m_containers ? m_containers() : QList<DocContainer *>();
    // Checked against the list as it is now: a row left over from a longer list gives null, but
    // one still in range names whichever container now stands there.
    return row >= 0 && row < containers.size() ? containers[row] : nullptr;
}

void POpDocNavList::setCurrentItem(QListWidgetItem *item)
{
    qInfo() << "setCurrentItem" << item;
    m_currentRow = m_listWidget->row(item);
    if (m_currentRow < 0) {
        return;
    }
    DocContainer *container = containerAt(m_currentRow);
    DocItem *doc = container && container->docItem() ? container->docItem().get() : nullptr;
    if (!doc) {
        return;
    }
    const int type = doc->docType();
    // In content mode 1, documents of type 7 or 8 are refused with a message, and the list stays
    // open for another choice.
    if (m_contentMode && m_contentMode() == 1 && (type == 7 || type == 8)) {
        popTipDialogWithKey(QStringLiteral("videoModeCannotOpenAV"));
        return;
    }
    emit signal_openDoc(doc->filePath(), type == 5 ? doc->displayName() : QString());
    // Not through the virtual hide: the list goes away without signal_didHide.
    setVisible(false);
}

void POpDocNavList::itemEntered(QListWidgetItem *)
{
    qInfo().noquote() << "itemEntered";
}

void POpDocNavList::scroll(int steps)
{
    QScrollBar *bar = m_listWidget->horizontalScrollBar();
    // The list's scroll bar is never displayed but still holds the position, and setValue bounds
    // it, so an arrow click at either end does nothing.
    bar->setValue(bar->value() + steps);
}

bool POpDocNavList::overflows(int length, int itemLength) const
{
    // Integer division gives the number of whole cards that fit: 900 / 176 is 5, so 5 cards count
    // as overflowing and 4 do not. Item spacing is left out of the sum. The first test also
    // prevents division by zero.
    return itemLength > 0 && m_listWidget->count() >= length / itemLength;
}

void POpDocNavList::sl_showORHidden()
{
    QListWidgetItem *first = m_listWidget->item(0);
    // The first card's width stands for all cards. An empty list has no card, so both arrows are
    // hidden.
    QWidget *card = first ? m_listWidget->itemWidget(first) : nullptr;
    const bool shown = card && overflows(m_anchor ? m_anchor->width() : width(), card->width());
    m_previous->setVisible(shown);
    m_next->setVisible(shown);
}

void POpDocNavList::hide()
{
    QFrame::hide();
}

void POpDocNavList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The window background is translucent, so this fill supplies the grey; alpha 220 of 255 lets
    // a little of what lies behind show through.
    painter.fillRect(rect(), QColor(236, 236, 236, 220));
}

bool POpDocNavList::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        hide();
        return true;
    }
    return QFrame::event(event);
}

void POpDocNavList::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Emitted from the event, so it covers both hide() and the setVisible(false) in
    // setCurrentItem.
    emit signal_hide();
}
