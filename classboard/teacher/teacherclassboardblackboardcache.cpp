// The teacher board's blackboard cache: the written pages as images for the
// export, and the shown page's strokes for a restart.
#include "classboard/teacher/teacherclassboard.h"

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
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

// An id from the class or the document made one folder name: separators,
// control characters and "%" are percent-encoded (so two ids never share a
// folder), and "." or ".." become "%2E" runs. Plain ids come out unchanged.
QString cacheFolderName(const QString &id)
{
    if (id == QLatin1String(".") || id == QLatin1String("..")) {
        return QString(id).replace(QLatin1Char('.'), QLatin1String("%2E"));
    }
    QString name;
    name.reserve(id.size());
    for (const QChar c : id) {
        const ushort code = c.unicode();
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || code < 0x20 || code == 0x7f) {
            name += QLatin1Char('%') + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            name += c;
        }
    }
    return name;
}

} // namespace

QString TeacherClassBoard::blackboardCacheSubPath(const QString &lessonId, const QString &docId)
{
    if (lessonId.isEmpty() || docId.isEmpty()) {
        return QString();
    }
    return QStringLiteral("blackboard_writing/%1/%2/images").arg(cacheFolderName(lessonId), cacheFolderName(docId));
}

bool TeacherClassBoard::loadBlackboardIndexFromFile(const QString &path)
{
    m_blackboardPages.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Read by hand rather than with QDataStream's list operator: that one
    // reserves the claimed count first (a damaged count of 2^31 - 1 ends the
    // program) and drops every entry when the data ends early.
    QDataStream stream(&file);
    quint32 claimed = 0;
    stream >> claimed;
    while (stream.status() == QDataStream::Ok && quint32(m_blackboardPages.size()) < claimed && !stream.atEnd()) {
        qint32 page = 0;
        stream >> page;
        if (stream.status() != QDataStream::Ok) {
            break;
        }
        m_blackboardPages.append(page);
    }
    if (quint32(m_blackboardPages.size()) != claimed) {
        qWarning().noquote() << "TeacherClassBoard::loadBlackboardIndexFromFile: the index claims" << claimed
                             << "pages and holds" << m_blackboardPages.size() << ", path:" << path;
    }
    return true;
}

bool TeacherClassBoard::saveBlackboardWringIndexToFile(const QString &path)
{
    // Written beside and renamed over the old index once complete, so that a
    // crash while writing never leaves an empty or half index.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "TeacherClassBoard::saveBlackboardWringIndexToFile: cannot write" << path;
        return false;
    }
    {
        QDataStream stream(&file);
        stream << m_blackboardPages;
        if (stream.status() != QDataStream::Ok) {
            file.cancelWriting();
        }
    }
    if (!file.commit()) {
        qWarning().noquote() << "TeacherClassBoard::saveBlackboardWringIndexToFile: cannot write" << path;
        return false;
    }
    return true;
}

bool TeacherClassBoard::addBlackboardCachedPage(const QString &indexPath, int page)
{
    loadBlackboardIndexFromFile(indexPath);
    if (!m_blackboardPages.contains(page)) {
        m_blackboardPages.append(page);
    }
    return saveBlackboardWringIndexToFile(indexPath);
}

DocItem *TeacherClassBoard::currentDocItem() const
{
    DocContainer *container = m_docManager ? m_docManager->currentDocContainer() : nullptr;
    return container ? container->docItem().get() : nullptr;
}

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
    if (!mWhiteBoardPanel || !mWhiteBoardPanel->isVisible()) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache coursewareNotVisible.";
        return;
    }
    const QString sub = blackboardCacheSubPath(mCurrentClass ? mCurrentClass->lessonId() : QString(), doc->docId());
    QString folder;
    if (sub.isEmpty() || !ensureAppDataSubDir(sub, folder)) {
        qInfo().noquote() << "TeacherClassBoard::saveBlackBoardToCache create dir failed,  dir is " << sub;
        return;
    }
    m_blackboardCacheDir = folder;
    qInfo().noquote() << "TeacherClassBoard::saveBlackBoardToCache m_blackboardFilesCacheDir = " << folder;

    const int page = doc->currentSlideIndex();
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
    if (scribble && !scribble->capture(&strokes)) {
        qInfo() << "TeacherClassBoard::saveBlackBoardToCache capture failed ";
        return;
    }
    QImage picture;
    if (doc->docType() == 5) {
        // The whole page, not only what the view shows of it.
        auto *web = qobject_cast<WebPPTAdapter *>(docAdapter);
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
        QPainter painter(&picture);
        if (!strokes.isNull()) {
            painter.drawPixmap(0, 0, strokes);
        }
    }
    if (!picture.save(fileName)) {
        qWarning().noquote() << "TeacherClassBoard::saveBlackBoardToCache cannot write" << fileName;
        return;
    }
    addBlackboardCachedPage(folder + QStringLiteral("/data.txt"), page);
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
    store->setScribbleData(bytes);
    store->saveScribbleData();
}
