/*
 * Builds one document card and keeps it current. The constructor creates the widgets, then fill()
 * takes picture, caption and badge from the container's document and hooks up its name and
 * play-state signals. Mouse moves reach the card through an event filter on its children and
 * reveal the close button. A click on that button asks for the document to be closed, takes an
 * item out of the list and asks for the list's new current document to be opened. The container
 * and the list are held by QPointer and checked before use, as either may go first.
 */
#include "documents/bars/thumbnailview.h"

#include "model/clientcontext.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/slideadapter.h"

#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

bool isEnglish()
{
    ClientContext *context = ClientContext::instance();
    return context && context->language() == QLatin1String("en");
}

QString badgeOf(DocItem *item)
{
    // In English, "board" gives doc_item_board_en.png; in other languages, or without a client
    // context, doc_item_board.png.
    const auto localized = [](const char *name) {
        return QStringLiteral(":/icon/images/doc_item_%1%2.png")
            .arg(QLatin1String(name), isEnglish() ? QStringLiteral("_en") : QString());
    };
    switch (item->docType()) {
    case 1:
    case 5: {
        // Without an adapter the subtype counts as 0, which ends at the PPT badge.
        const int subType = item->adapter() ? item->adapter()->docSubType() : 0;
        if (subType == 2) {
            return QStringLiteral(":/icon/images/doc_item_pdf.png");
        }
        if (subType == 12) {
            return QStringLiteral(":/icon/images/doc_item_word.png");
        }
        if (subType == 11) {
            return QStringLiteral(":/icon/images/doc_item_icourse.png");
        }
        return QStringLiteral(":/icon/images/doc_item_ppt.png");
    }
    case 3:
        return QStringLiteral(":/icon/images/doc_item_img.png");
    case 4:
        return localized("board");
    case 7:
        return localized("video");
    case 8:
        return localized("audio");
    case 10:
        return localized("rtmp");
    default:
        // An empty path tells fill() to set no icon.
        return QString();
    }
}

// The list widget that holds the cards: the parent itself, one of its
// ancestors, or the list inside the navigation frame.
QListWidget *listWidgetOf(QWidget *parent)
{
    // Ancestors are tried before descendants, so a parent already inside a list finds that list; a
    // null parent gives null.
    for (QWidget *w = parent; w; w = w->parentWidget()) {
        if (auto *list = qobject_cast<QListWidget *>(w)) {
            return list;
        }
    }
    return parent ? parent->findChild<QListWidget *>() : nullptr;
}

} // namespace

ThumbnailView::ThumbnailView(DocContainer *container, int number, QWidget *parent, bool selected)
    : QWidget(parent)
    , m_container(container)
    , m_listWidget(listWidgetOf(parent))
    , m_number(number)
{
    // Must come first: the connection, fill() and showBorder() below all use the child widgets
    // made here.
    setupUi();
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral(
        "ThumbnailView{background:transparent;}QPushButton{border:none;background-color:transparent;"
        "background-position:center;background-repeat:no-repeat;}"
        "QPushButton#close{image:url(:/icon/images/doc_item_close.png);}"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_close, &QPushButton::clicked, this, &ThumbnailView::onCloseBtnClick);
    fill();
    showBorder(selected);
}

void ThumbnailView::setupUi()
{
    setObjectName(QStringLiteral("ThumbnailView"));
    resize(176, 136);
    m_child = new QFrame(this);
    m_child->setObjectName(QStringLiteral("ThumbnailViewChild"));
    // The width is 3 + 160 + 3 = 166 and the height 3 + 90 + 40 + 3 = 136, leaving 3 pixels all
    // round for the border of showBorder().
    m_child->setGeometry(0, 0, 166, 136);
    m_child->setFrameShape(QFrame::Box);
    m_child->setFrameShadow(QFrame::Plain);
    m_child->setLineWidth(0);

    m_img = new QLabel(m_child);
    m_img->setObjectName(QStringLiteral("img"));
    m_img->setGeometry(3, 3, 160, 90);
    m_img->setMargin(0);

    m_fileName = new QLabel(m_child);
    m_fileName->setObjectName(QStringLiteral("fileName"));
    // A document's name, never markup.
    m_fileName->setTextFormat(Qt::PlainText);
    m_fileName->setGeometry(3, 93, 160, 40);
    QFont font = m_fileName->font();
    font.setPointSize(12);
    m_fileName->setFont(font);
    m_fileName->setMargin(10);
    m_fileName->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);\ncolor: #52606E;"));
    m_fileName->setText(tr("TextLabel"));

    m_line = new QLabel(m_child);
    m_line->setObjectName(QStringLiteral("line"));
    m_line->setGeometry(3, 93, 160, 1);
    m_line->setStyleSheet(QStringLiteral("background-color:#ebebeb;"));

    m_type = new QPushButton(m_child);
    m_type->setObjectName(QStringLiteral("type"));
    // Ends at 73 + 20 = 93, flush with the bottom of the picture.
    m_type->setGeometry(3, 73, 35, 20);
    m_type->setIconSize(QSize(35, 20));
    m_type->setFlat(true);
    m_type->setStyleSheet(QStringLiteral("background: transparent;"));

    // Created after the picture label, so it is stacked above it and receives the clicks.
    m_close = new QPushButton(m_child);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setGeometry(140, 6, 20, 20);
    m_close->setFlat(true);
    m_close->setStyleSheet(
        QStringLiteral("QPushButton{background-color:transparent;image:url(:/icon/images/doc_item_close.png);}"));
}

void ThumbnailView::fill()
{
    DocItem *item = m_container && m_container->docItem() ? m_container->docItem().get() : nullptr;
    if (item) {
        // Connected once, for the document the container holds now.
        connect(item, &DocItem::signal_fileNameChanged, this, &ThumbnailView::onDocFileNameChanged);
        // Audio and video items announce their player's state; the media
        // documents are made elsewhere, so the signal is found by name.
        if (item->metaObject()->indexOfSignal("signal_playStateChanged(int,int)") >= 0) {
            // The string form of connect() is needed because the signal is not declared in
            // DocItem; the check above avoids a failed connection for other items.
            connect(item, SIGNAL(signal_playStateChanged(int, int)), this, SLOT(onAVPlayStateChanged(int, int)));
        }
        bool playing = false;
        if ((item->docType() == 7 || item->docType() == 8) && item->metaObject()->indexOfMethod("isPlaying()") >= 0) {
            // A direct call, so the answer is in playing before the next line; items without the
            // method count as not playing.
            QMetaObject::invokeMethod(item, "isPlaying", Qt::DirectConnection, Q_RETURN_ARG(bool, playing));
        }
        showPicture(!playing);
        // The number is 0-based, so row 0 with the name Intro reads "1.Intro".
        showCaption(QStringLiteral("%1.%2").arg(m_number + 1).arg(item->exportName()));
        const QString badge = badgeOf(item);
        if (!badge.isEmpty()) {
            m_type->setIcon(QIcon(badge));
        }
    }
    for (QWidget *w : {static_cast<QWidget *>(m_img), static_cast<QWidget *>(m_close),
                       static_cast<QWidget *>(m_fileName), static_cast<QWidget *>(m_type),
                       static_cast<QWidget *>(m_child)}) {
        // Without tracking, moves would arrive only while a mouse button is held, and hovering
        // would not reveal the close button.
        w->setMouseTracking(true);
    }
    setMouseTracking(false);
    m_close->hide();
    m_img->installEventFilter(this);
    m_fileName->installEventFilter(this);
    m_type->installEventFilter(this);
}

void ThumbnailView::showPicture(bool primary)
{
    if (!m_container) {
        return;
    }
    const QPixmap picture = m_container->thumbnail(primary);
    // Stretched to 160 x 90 whatever its proportions; a null picture skips scaling and clears the
    // label.
    m_img->setPixmap(picture.isNull() ? picture
                                      : picture.scaled(m_img->size(), Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation));
}

void ThumbnailView::showCaption(const QString &text)
{
    m_fileName->setText(m_fileName->fontMetrics().elidedText(text, Qt::ElideRight, m_fileName->width() + 4));
}

void ThumbnailView::showCloseButton()
{
    if (m_number != 0) {
        m_close->show();
    }
}

bool ThumbnailView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        showCloseButton();
    } else if (event->type() == QEvent::Leave) {
        const QPoint pointer = mapFromGlobal(QCursor::pos());
        const QRect img = m_img->geometry().translated(m_child->pos());
        // Strictly inside: the border pixels count as outside.
        if (!img.adjusted(1, 1, -1, -1).contains(pointer)) {
            m_close->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ThumbnailView::mouseMoveEvent(QMouseEvent *event)
{
    showCloseButton();
    QWidget::mouseMoveEvent(event);
}

void ThumbnailView::leaveEvent(QEvent *event)
{
    m_close->hide();
    QWidget::leaveEvent(event);
}

void ThumbnailView::moveEvent(QMoveEvent *) {}

void ThumbnailView::onCloseBtnClick()
{
    // The item under the pointer, as designed, rather than this card's own.
    if (!m_listWidget) {
        return;
    }
    // itemAt() expects viewport coordinates, hence the mapping from the global pointer position.
    QListWidgetItem *under =
        m_listWidget->itemAt(m_listWidget->viewport()->mapFromGlobal(QCursor::pos()));
    const int row = under ? m_listWidget->row(under) : -1;
    if (row < 0) {
        return;
    }
    if (m_container && m_container->docItem()) {
        emit signal_closeDoc(m_container->docItem()->filePath());
    }
    // Slots run by the signal below may destroy the list; the QPointer then turns null and the
    // method stops.
    QPointer<QListWidget> list = m_listWidget;
    QListWidgetItem *taken = list->takeItem(row);
    emit signal_itemRemoved();
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    delete taken;
    if (!list) {
        return;
    }
    QListWidgetItem *current = list->currentItem();
    // Read after the removal, so it is the item the list has made current since; an empty lookup
    // is not called, as that would throw.
    DocContainer *next = current && m_containerAt ? m_containerAt(list->row(current)) : nullptr;
    if (!next || !next->docItem()) {
        return;
    }
    DocItem *item = next->docItem().get();
    // Type 5 alone passes its display name; other types send an empty one.
    emit signal_openDoc(item->filePath(), item->docType() == 5 ? item->displayName() : QString());
}

void ThumbnailView::onDocFileNameChanged(const QString &title)
{
    showCaption(title);
}

void ThumbnailView::onAVPlayStateChanged(int playState, int)
{
    // State 1 shows the playing picture, any other state the primary one.
    showPicture(playState != 1);
}

void ThumbnailView::showBorder(bool b)
{
    // Both states draw 3 pixels, so selecting changes the colour and not the layout. The object
    // name in the selector keeps the border off the labels, which are QFrames too.
    m_child->setStyleSheet(b ? QStringLiteral("QFrame#ThumbnailViewChild{border: 3px solid #5fa2ee;border-radius:4px;}")
                             : QStringLiteral("QFrame#ThumbnailViewChild{border: 3px solid #ffffff;border-radius:4px;}"));
}
