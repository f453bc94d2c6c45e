// The teacher board's blackboard cache: the written pages as images for the
// export, and the shown page's strokes for a restart.
#include "classboard/teacher/teacherclassboard.h"

#include "classboard/teacher/blackboardcache.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "documents/bars/qypagecontrolbar.h"
#include "documents/bars/coursewarepreviewframe.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "documents/web/webpptadapter.h"
#include "foundation/fileutils.h"
#include "im/onlinedocsession.h"
#include "preview/mainwindowpreviewframe.h"
#include "store/serializationcenter.h"
#include "widgets/confirmdialog.h"

#include <QBuffer>
#include <QDataStream>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

// Saves the shown courseware page as an image, the slide with its strokes painted over it, and
// writes the strokes of one page into the local store. The index calls and the page list go
// straight to m_blackboardCache, while the board decides whether a page is worth capturing and
// composes the picture. A save derives the folder from the lesson and document ids, gives it to
// the cache, then stores the picture under the page number. Stroke serialisation is a separate
// path: it runs in serialize mode 1 and takes document and page from serializationCenter.
QString TeacherClassBoard::blackboardCacheSubPath(const QString &lessonId, const QString &docId)
{
    return BlackboardCache::subPath(lessonId, docId);
}

bool TeacherClassBoard::loadBlackboardIndexFromFile(const QString &path)
{
    return m_blackboardCache->loadIndex(path);
}

bool TeacherClassBoard::saveBlackboardWringIndexToFile(const QString &path)
{
    return m_blackboardCache->saveIndex(path);
}

bool TeacherClassBoard::addBlackboardCachedPage(const QString &indexPath, int page)
{
    return m_blackboardCache->addPage(indexPath, page);
}

const QList<int> &TeacherClassBoard::blackboardCachedPages() const
{
    return m_blackboardCache->pages();
}

// Gives a bare pointer out of the container's shared_ptr, so the caller gains no ownership and may
// use it only while the item is kept alive elsewhere. Null without a manager, a current container
// or an item.
DocItem *TeacherClassBoard::currentDocItem() const
{
    DocContainer *container = m_docManager ? m_docManager->currentDocContainer() : nullptr;
    return container ? container->docItem().get() : nullptr;
}

// Asks the scribble context of the active adapter's document. A missing adapter, room or context
// counts as no strokes, which lets the save keep an image that already exists.
bool TeacherClassBoard::isCurrentPageHaveStroke()
{
    qInfo() << "TeacherClassBoard::isCurrentPageHaveStroke";
    SlideAdapter *adapter = activeSlideAdapter();
    ScribbleRoom *room = mScribbleRoom.get();
    if (!adapter || !room) {
        return false;
    }
    ScribbleContext *scribble = room->contextByDocId(adapter->docId());
    return scribble && scribble->haveStoke();
}

void TeacherClassBoard::saveBlackBoardToCache()
{
    qInfo() << "TeacherClassBoard::saveBlackBoardToCache.";
    DocItem *doc = currentDocItem();
    if (!doc) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache doc is null.";
        return;
    }
    if (doc->docType() == 4) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache doc type is whitle board.";
        return;
    }
    SlideAdapter *docAdapter = doc->adapter();
    if (!docAdapter) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache slideAdapter is null.";
        return;
    }
    // With the panel hidden nothing is captured, and an earlier image of the page stays as it is.
    if (!mWhiteBoardPanel || !mWhiteBoardPanel->isVisible()) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache coursewareNotVisible.";
        return;
    }
    // Without a current class the lesson id is empty. An empty sub path ends the save before any
    // directory is tried.
    const QString sub = blackboardCacheSubPath(mCurrentClass ? mCurrentClass->lessonId() : QString(), doc->docId());
    QString folder;
    if (sub.isEmpty() || !ensureAppDataSubDir(sub, folder)) {
        qInfo().noquote() << "TeacherClassBoard::saveBlackBoardToCache create dir failed,  dir is " << sub;
        return;
    }
    m_blackboardCache->setFolder(folder);
    qInfo().noquote() << "TeacherClassBoard::saveBlackBoardToCache m_blackboardFilesCacheDir = " << folder;

    const int page = doc->currentSlideIndex();
    // Page 3 gives folder/3.png. The name serves the existence test below; storePage gets folder
    // and number instead, so its naming has to agree with this one.
    const QString fileName = folder + QStringLiteral("/%1.png").arg(page);
    qInfo().noquote() << "TeacherClassBoard::saveBlackBoardToCache filename = " << fileName;
    // A page turned without new strokes keeps the image it has.
    if (QFileInfo::exists(fileName) && !isCurrentPageHaveStroke()) {
        return;
    }
    SlideAdapter *shown = activeSlideAdapter();
    if (!shown) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache slideAdapter is null ";
        return;
    }
    ScribbleContext *scribble = mScribbleRoom ? mScribbleRoom->contextByDocId(shown->docId()) : nullptr;
    QPixmap strokes;
    // No context leaves the strokes null and the slide is stored bare, but a failed capture gives
    // up, so that strokes which exist are not silently left out of the image.
    if (scribble && !scribble->capture(&strokes)) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache capture failed ";
        return;
    }
    QImage picture;
    if (doc->docType() == 5) {
        // The whole page, not only what the view shows of it.
        auto *web = qobject_cast<WebPPTAdapter *>(docAdapter);
        // An adapter of another class yields a null image, and the page is then not stored.
        picture = web ? web->grabFullPageImage() : QImage();
        if (picture.isNull()) {
            return;
        }
    } else if (QWidget *slide = sliderFrameWidget()) {
        picture = slide->grab(slide->rect()).toImage();
    }
    if (picture.isNull()) {
        return;
    }
    {
        // The block ends the painter before the image is handed on, since a QImage should not be
        // used elsewhere while a painter is active on it.
        QPainter painter(&picture);
        if (!strokes.isNull()) {
            // Drawn from the top left without scaling, so the strokes line up only if both
            // pictures share one pixel scale.
            painter.drawPixmap(0, 0, strokes);
        }
    }
    m_blackboardCache->storePage(folder, page, picture);
}

void TeacherClassBoard::writeScribblePage(QDataStream &stream)
{
    serializationCenter *store = serializationCenter::instance();
    ScribbleRoom *room = mScribbleRoom.get();
    ScribbleContext *scribble = room ? room->contextByDocId(store->docKey()) : nullptr;
    Scribble::IArea *area = scribble ? scribble->area() : nullptr;
    if (!area) {
        return;
    }
    // The page id is text, and toInt turns an empty or non-numeric one into 0.
    area->SaveStrokes(&stream, store->pageId().toInt());
}

void TeacherClassBoard::saveScribbleSerializedData()
{
    serializationCenter *store = serializationCenter::instance();
    if (store->serializeMode() != 1) {
        return;
    }
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        writeScribblePage(stream);
    }
    // If no scribble area was found the bytes are empty, and they are still set and saved.
    store->setScribbleData(bytes);
    store->saveScribbleData();
}
