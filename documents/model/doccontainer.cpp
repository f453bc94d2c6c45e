/*
 * Looks up a maker and a set of bars by document number, builds the item, and moves its view and
 * bars in and out of the board's widgets. The item's adapter is the hub: the constructor hands it
 * to the bars, and attachToContainer() lays out its view and activates it. detachToContainer() has
 * to run before another container uses the same hosts, because a widget holds only one layout at a
 * time. For web courseware the adapter's sub type decides whether the scroll bar is used.
 * updateSnapshot() combines page and strokes into one small picture and passes it to the store.
 */
#include "documents/model/doccontainer.h"

#include "documents/bars/qypagecontrolbar.h"
#include "documents/bars/pagesscrollbar.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/media/avdocitem.h"
#include "documents/model/docitem.h"
#include "documents/model/imagedocitem.h"
#include "documents/model/slideadapter.h"
#include "documents/model/webimagedocitem.h"
#include "documents/ppt/pptdocitem.h"
#include "documents/web/webpptadapter.h"
#include "documents/web/webpptdocitem.h"
#include "store/serializationcenter.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

using Bars = DocContainer::Bars;
using ItemMaker = DocContainer::ItemMaker;

// The unnamed int only makes the signature fit ItemMaker; the constructors of these items take no
// number.
template<class Item> DocItem *makeItem(const QString &key, QWidget *content, const QString &path, int)
{
    return new Item(key, content, path);
}

// Web courseware items also take the number they were made with.
template<class Item> DocItem *makeTypedItem(const QString &key, QWidget *content, const QString &path, int type)
{
    return new Item(key, content, path, type);
}

struct DocKind
{
    int type;
    Bars bars;
    ItemMaker make;
};

// The kinds of document a container makes an item for. Any number not
// listed (10, a document shown only by its icon, included) makes a container
// without item and bars.
const DocKind docKinds[] = {
    {1, Bars::Pages, makeItem<PPTDocItem>},
    {3, Bars::None, makeItem<ImageDocItem>},
    {6, Bars::None, makeItem<WebImageDocItem>},
    {2, Bars::WebCourseware, makeTypedItem<WebPPTDocItem>},
    {5, Bars::WebCourseware, makeTypedItem<WebPPTDocItem>},
    {9, Bars::WebCourseware, makeTypedItem<WebPPTDocItem>},
    {11, Bars::WebCourseware, makeTypedItem<WebPPTDocItem>},
    {12, Bars::WebCourseware, makeTypedItem<WebPPTDocItem>},
    {7, Bars::None, makeItem<VideoDocItem>},
    {8, Bars::None, makeItem<AudioDocItem>},
};

// Being a function-local static, the table is built on first use, so registerDocKind() also works
// during static initialization of other source files.
QHash<int, DocKind> &registeredKinds()
{
    static QHash<int, DocKind> kinds;
    return kinds;
}

// Registered kinds are searched first, so they can replace a built-in number. A result from the
// hash points into it and holds only until the next registerDocKind(), so use it at once and don't
// keep it.
const DocKind *findKind(int type)
{
    const auto registered = registeredKinds().constFind(type);
    if (registered != registeredKinds().constEnd()) {
        return &registered.value();
    }
    for (const DocKind &kind : docKinds) {
        if (kind.type == type) {
            return &kind;
        }
    }
    return nullptr;
}

// Bars are laid out into the board's hosts, which then parent them; a bar
// whose host went first must not be deleted twice.
template<class Bar> std::shared_ptr<Bar> guardedWidget(Bar *bar)
{
    // The deleter ignores the pointer it is given and asks the QPointer instead, which is null
    // once the host has destroyed the bar; deleting null does nothing.
    QPointer<Bar> guard(bar);
    return std::shared_ptr<Bar>(bar, [guard](Bar *) { delete guard.data(); });
}

// Deleting a layout leaves its widgets alive, still children of the host. It has to go because a
// new QHBoxLayout is not installed on a widget that already has one.
void deleteLayoutOf(QWidget *host, QWidget *keep)
{
    if (!host || !host->layout()) {
        return;
    }
    if (keep) {
        host->layout()->removeWidget(keep);
    }
    delete host->layout();
}

// The panel's strokes without its background, so that the page shows
// through wherever nothing is drawn.
QPixmap grabStrokes(QWidget *panel, const QRect &area)
{
    // The pixmap is sized in device pixels: at ratio 1.5 an 800 x 450 area becomes 1200 x 675, and
    // setting the ratio keeps painting in logical coordinates.
    const qreal ratio = panel->devicePixelRatioF();
    QPixmap strokes(area.size() * ratio);
    strokes.setDevicePixelRatio(ratio);
    strokes.fill(Qt::transparent);
    panel->render(&strokes, QPoint(), QRegion(area), QWidget::DrawChildren);
    return strokes;
}

// QRect::center() rounds down: in a 1000 x 600 area at 0, 0 the centre is 499, 299, so an 800 x
// 450 result starts at 99, 74. An area smaller than the requested size gives a rectangle that
// reaches beyond it.
QRect centred(const QRect &area, int width, int height)
{
    const QPoint centre = area.center();
    return QRect(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

} // namespace

// Registering a type again replaces its entry. The kind is looked up in the constructor, so
// existing containers keep what they were made with.
void DocContainer::registerDocKind(int type, Bars bars, ItemMaker make)
{
    registeredKinds().insert(type, DocKind{type, bars, make});
}

DocContainer::DocContainer(const QString &key, QWidget *contentWidget, QWidget *controlBarHost,
                           ScrollBarFrame *scrollBarFrame, const QString &path, int type)
    : m_key(key)
    , m_contentWidget(contentWidget)
    , m_controlBarHost(controlBarHost)
    , m_scrollBarFrame(scrollBarFrame)
    , m_docType(type)
{
    const DocKind *kind = findKind(type);
    // The container keeps its number but has neither item nor bars, which is why the methods below
    // test m_docItem first.
    if (!kind) {
        return;
    }
    m_docItem.reset(kind->make(key, contentWidget, path, type));
    SlideAdapter *adapter = m_docItem->adapter();
    if (kind->bars == Bars::WebCourseware) {
        // The numbers 2, 5, 9, 11 and 12 all become 5 here, after the maker has received the
        // original one. Later checks of m_docType rely on this.
        m_docType = 5;
        // The cast yields null when the item's adapter is not a WebPPTAdapter, and the scroll bar
        // is then given null.
        auto *webAdapter = qobject_cast<WebPPTAdapter *>(adapter);
        m_scrollBar = guardedWidget(new PagesScrollBar(key, nullptr));
        m_scrollBar->init();
        m_scrollBar->hide();
        m_scrollBar->setScrollBarFrame(scrollBarFrame);
        m_scrollBar->setSlideAdapter(webAdapter);
    }
    if (kind->bars != Bars::None) {
        m_controlBar = guardedWidget(new QyPageControlBar(key, nullptr));
        m_controlBar->setupUi();
        if (m_scrollBar) {
            // Turning the page from the control bar starts the new page at its top.
            connect(m_controlBar.get(), &PagesControlBar::signal_slidePageChange, m_scrollBar.get(),
                    &PagesScrollBar::scrollToTop);
        }
        m_controlBar->hide();
        m_controlBar->setSlideAdapter(adapter);
    }
    if (kind->bars == Bars::WebCourseware && adapter) {
        // The sub type may become known only after the container is on screen, so the scroll bar
        // has to follow the signal as well as the check in attachToContainer().
        connect(adapter, &SlideAdapter::signal_subTypeUpdate, this, &DocContainer::docSubtypeUpdate);
    }
}

// Members go in reverse order of declaration, so this container lets go of its bars before the
// item, whose adapter the bars were given. Keep that order in the header.
DocContainer::~DocContainer() = default;

// The alternate picture is filled only by updateSnapshot(), for types 7, 8 and 10; for other types
// it is a null pixmap.
QPixmap DocContainer::thumbnail(bool primary) const
{
    return primary ? m_snapshot : m_alternate;
}

void DocContainer::attachToContainer()
{
    qInfo().noquote() << "DocContainer::attachToContainer, filepath:"
                      << (m_docItem ? m_docItem->filePath() : QString());
    SlideAdapter *adapter = m_docItem ? m_docItem->adapter() : nullptr;
    if (!adapter) {
        return;
    }
    if (m_controlBar && m_controlBarHost) {
        auto *layout = new QHBoxLayout(m_controlBarHost);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_controlBar.get());
        qInfo().noquote() << "DocContainer::attachToContainer, attach controlbar";
        m_controlBar->showBar();
    }
    if (m_scrollBar && m_scrollBarFrame) {
        // The layout is made for every sub type, even when the frame is then hidden, so that
        // detachToContainer() has the same thing to undo each time.
        auto *layout = new QHBoxLayout(m_scrollBarFrame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_scrollBar.get());
        // A courseware known to turn pages (by its number, or as its page
        // told) comes back on screen without a scroll bar, as it left.
        const int subType = adapter->docSubType();
        if (subType == 2 || subType == 12) {
            m_scrollBarFrame->setScrollBar(m_scrollBar);
            m_scrollBar->attachBar();
        } else {
            m_scrollBarFrame->hide();
            m_scrollBarFrame->clearScrollBar();
        }
    }
    if (QWidget *view = adapter->view(); view && m_contentWidget) {
        auto *layout = new QHBoxLayout(m_contentWidget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(view);
    }
    // The view is already in its layout here, so that activation and fitting act on a view placed
    // in its host.
    adapter->setMouseEnabled(true);
    adapter->activate();
    adapter->fitToContainer(0);
}

void DocContainer::detachToContainer()
{
    qInfo().noquote() << "DocContainer::detachToContainer, filepath:"
                      << (m_docItem ? m_docItem->filePath() : QString());
    SlideAdapter *adapter = m_docItem ? m_docItem->adapter() : nullptr;
    if (!adapter) {
        return;
    }
    // Input and the document are switched off while the view still sits in its layout; the bars
    // and layouts follow.
    adapter->setMouseEnabled(false);
    adapter->deactivate();
    if (m_controlBar) {
        m_controlBar->hideBar();
        qInfo().noquote() << "DocContainer::attachToContainer, detach controlbar";
        if (m_controlBarHost && m_controlBarHost->layout()) {
            qInfo().noquote() << "DocContainer::attachToContainer, remove controlbar";
            deleteLayoutOf(m_controlBarHost, m_controlBar.get());
        }
    }
    if (m_scrollBar) {
        m_scrollBar->detachBar();
        if (m_scrollBarFrame) {
            m_scrollBarFrame->clearScrollBar();
            deleteLayoutOf(m_scrollBarFrame, m_scrollBar.get());
        }
    }
    deleteLayoutOf(m_contentWidget, adapter->view());
}

// Runs on each sub type signal, possibly repeatedly, so isAttached() keeps the bar from being
// attached or detached twice. If the sub type was 5 at attach time and is now 12, the frame is
// shown, the bar attached and its step length adjusted.
void DocContainer::docSubtypeUpdate()
{
    SlideAdapter *adapter = m_docItem ? m_docItem->adapter() : nullptr;
    if (!adapter || !m_scrollBar || !m_scrollBarFrame) {
        return;
    }
    const int subType = adapter->docSubType();
    if (subType == 2 || subType == 12) {
        m_scrollBarFrame->show();
        m_scrollBarFrame->setScrollBar(m_scrollBar);
        if (!m_scrollBar->isAttached()) {
            m_scrollBar->attachBar();
        }
        m_scrollBar->adjustSingleStepLen();
    } else {
        m_scrollBarFrame->hide();
        m_scrollBarFrame->clearScrollBar();
        if (m_scrollBar->isAttached()) {
            m_scrollBar->detachBar();
        }
    }
}

// drawArea is called anew for each grab except for type 1, even if the panel is gone by then, so
// whatever it captures must stay valid as long as this container can take snapshots. An empty
// function means the panel's whole rectangle.
void DocContainer::setWhiteboardPanel(QWidget *panel, std::function<QRect()> drawArea)
{
    m_whiteboardPanel = panel;
    m_drawArea = std::move(drawArea);
}

void DocContainer::updateSnapshot()
{
    // With the content hidden, the earlier picture stays, including one given to setSnapshot(),
    // and is stored again below.
    if (m_contentWidget && m_contentWidget->isVisible()) {
        m_snapshot = grabContent();
    }
    // Runs after the grab on purpose: for these types the icon replaces whatever was grabbed.
    switch (m_docType) {
    case 7:
        m_snapshot.load(QStringLiteral(":/icon/images/class_mangaer_video.png"));
        m_alternate.load(QStringLiteral(":/icon/images/class_mangaer_video_playing.png"));
        break;
    case 8:
        m_snapshot.load(QStringLiteral(":/icon/images/class_mangaer_audio.png"));
        m_alternate.load(QStringLiteral(":/icon/images/class_mangaer_audio_playing.png"));
        break;
    case 10:
        m_snapshot.load(QStringLiteral(":/icon/images/icon_primary_teacher_doc.png"));
        m_alternate = m_snapshot;
        break;
    default:
        break;
    }
    if (!m_snapshot.isNull()) {
        // The aspect ratio is ignored, so content that is not 16:9 is stretched. Courseware grabs
        // of 800 x 450 shrink evenly by five.
        m_snapshot = m_snapshot.scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!m_alternate.isNull()) {
        m_alternate = m_alternate.scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    storeSnapshot();
}

// The caller must have checked that the content widget exists, since it is used here without a
// test.
QPixmap DocContainer::grabContent()
{
    QWidget *content = m_contentWidget.data();
    if (m_docType == 1) {
        // The slide show is a native window of its own: only the screen shows it.
        QScreen *screen = content->screen();
        const QPoint origin = content->mapToGlobal(QPoint(0, 0));
        return screen ? screen->grabWindow(0, origin.x(), origin.y(), content->width(), content->height()) : QPixmap();
    }
    QWidget *panel = m_whiteboardPanel.data();
    const QRect drawArea = m_drawArea ? m_drawArea() : (panel ? panel->rect() : QRect());
    QPixmap picture;
    QPixmap strokes;
    if (m_docType == 5) {
        // Page and strokes are cut to the same centred size, so both can be drawn from 0, 0 and
        // still line up.
        picture = content->grab(centred(content->rect(), 800, 450));
        if (panel) {
            strokes = grabStrokes(panel, centred(drawArea, 800, 450));
        }
    } else {
        picture = content->grab(content->rect());
        if (panel) {
            // Only the left edge moves: a draw area of 1000 x 600 at 0, 0 is read from x = 45 with
            // a width of 955, and that column lands on the picture's left edge.
            strokes = grabStrokes(panel, drawArea.adjusted(45, 0, 0, 0));
        }
    }
    // Strokes are null without a panel, and a painter cannot open on a null picture.
    if (!strokes.isNull() && !picture.isNull()) {
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, strokes);
    }
    return picture;
}

void DocContainer::storeSnapshot()
{
    // Without an item there is no name or address to store the picture under.
    if (!m_docItem) {
        return;
    }
    QByteArray bytes;
    {
        // The bytes are in QDataStream's pixmap format, so a reader has to stream them back into a
        // QPixmap. The inner scope ends the stream before they are used.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << m_snapshot;
    }
    // Type 4 is stored without a name; it is not in docKinds, so an item of that type comes only
    // from a registered kind.
    const QString name = m_docType == 4 ? QString() : m_docItem->displayName();
    serializationCenter *store = serializationCenter::instance();
    store->saveDocSnapshot(bytes, name, m_docItem->filePath(), store->classId(), store->institutionId());
}
