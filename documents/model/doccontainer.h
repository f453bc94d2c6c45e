#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class DocItem;
class PagesScrollBar;
class QyPageControlBar;
class ScrollBarFrame;
class QWidget;

// One class document with the page bars that belong to it: makes the item
// for the document's type, puts its view into the class board's content area
// and takes it out again, and keeps the pictures shown for it in thumbnails.
// Made (without Qt parent) and owned by the document manager; destroying it
// releases the bars and the item, and the item its adapter. Teacher side;
// GUI thread only.
class DocContainer : public QObject
{
    Q_OBJECT

public:
    // Which bars a kind of document gets beside it.
    enum class Bars {
        None,
        // the page control bar (slide decks)
        Pages,
        // page control bar and scroll bar; the container counts as type 5
        WebCourseware,
    };
    // Makes the item of a document; type is the number the container got.
    using ItemMaker = DocItem *(*)(const QString &key, QWidget *content, const QString &path, int type);
    // Makes containers of this type use the maker, ahead of the built-in
    // kinds: for items that live outside the document model.
    static void registerDocKind(int type, Bars bars, ItemMaker make);

    // key names the container and becomes the item's docId and the bars'
    // container id; the three widgets are the board's and are not owned.
    // Types that make no item (10, unknown numbers) give a container without
    // item and bars.
    DocContainer(const QString &key, QWidget *contentWidget, QWidget *controlBarHost, ScrollBarFrame *scrollBarFrame,
                 const QString &path, int type);
    ~DocContainer() override;

    // Null for containers without item.
    std::shared_ptr<DocItem> docItem() const { return m_docItem; }
    std::shared_ptr<QyPageControlBar> controlBar() const { return m_controlBar; }
    std::shared_ptr<PagesScrollBar> scrollBar() const { return m_scrollBar; }
    QString key() const { return m_key; }
    // The type given at construction; 5 for every kind of web courseware.
    int docType() const { return m_docType; }
    // The snapshot when primary, else the alternate picture (audio and video
    // "playing" icons).
    QPixmap thumbnail(bool primary) const;

    // Lays the bars and the document's view into their hosts and brings the
    // document to the foreground; only logs when the item has no adapter.
    void attachToContainer();
    // The reverse of attachToContainer; deletes the layouts it made.
    void detachToContainer();

    // The board's whiteboard panel, whose strokes are painted over the
    // snapshot, and how to read its current draw area (panel coordinates).
    void setWhiteboardPanel(QWidget *panel, std::function<QRect()> drawArea);
    // Takes a new 160 x 90 picture of the shown document (when the content
    // widget is visible), with the strokes over it, and stores it under the
    // item's name and address. Containers without item keep their icon and
    // store nothing.
    void updateSnapshot();
    // A picture read back from the store after a restart; nothing is stored.
    void setSnapshot(const QPixmap &snapshot) { m_snapshot = snapshot; }

public slots:
    // The web courseware found out its real sub type: PDF and Word get the
    // scroll bar, every other kind loses it.
    void docSubtypeUpdate();

private:
    QPixmap grabContent();
    void storeSnapshot();

    std::shared_ptr<DocItem> m_docItem;
    std::shared_ptr<QyPageControlBar> m_controlBar;
    std::shared_ptr<PagesScrollBar> m_scrollBar;
    QString m_key;
    QPointer<QWidget> m_contentWidget;
    QPointer<QWidget> m_controlBarHost;
    QPointer<ScrollBarFrame> m_scrollBarFrame;
    QPixmap m_snapshot;
    QPixmap m_alternate;
    int m_docType = 0;
    QPointer<QWidget> m_whiteboardPanel;
    std::function<QRect()> m_drawArea;
};
