// The student's documents: what the teacher's "onlineDoc" commands open,
// page, scroll, place and close, and the shared mouse pointer.
#include "classboard/student/studentclassboard.h"
#include "classboard/student/studentclassboardprivate.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "im/classboardcommands.h"
#include "model/user.h"
#include "documents/media/avdocadapter.h"
#include "documents/model/slideadapter.h"
#include "documents/model/webimageadapter.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroom.h"
#include "preview/floatpreviewframe.h"
#include "stream/captureadapter.h"
#include "documents/scribble/whiteboardadapter.h"
#include "documents/scribble/whiteboardpanel.h"
#include "documents/web/webpptadapter.h"
#include "im/onlinedocsession.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "foundation/textutils.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWidget>
#include <QtDebug>

namespace {

QString ownUserId()
{
    return currentContextUserId();
}

// The types whose address createDoc checks before opening. They are the ones it gives to
// WebPPTAdapter (5 and 9) or WebImageAdapter (6), so a new type shown in a web view has to be
// listed here as well.
bool isWebDocType(int type)
{
    return type == 5 || type == 6 || type == 9;
}

// Web documents are loaded into a web view: only the two web schemes may
// come from a member (a file:, qrc: or javascript: address would reach
// local files or run script in the client's view).
bool isWebAddress(const QString &text)
{
    // StrictMode rejects a malformed address instead of correcting it, so the text that was
    // checked is the text that gets opened. The host test also turns away addresses such as
    // "https:page", which have a permitted scheme but no host.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool mainWindowMinimized()
{
    // No main window counts as not minimized.
    MainWindowBase *window = MainWindowBase::instance();
    return window && window->isMinimized();
}

} // namespace

void StudentClassBoard::onRecivedOnlineDocCmd(const QString &command, const QString &version)
{
    // The reader is built on the first command and then kept, so successive commands go through
    // the same object. It gets the board itself to act on.
    if (!d->docReader)
        d->docReader = std::make_unique<StudentDocCommandReader>(*this);
    d->docReader->receive(command, version);
}

// Opens a document or brings an open one back to the front. For a docId already in mDocuments the
// url, name and backups given here are not applied: the existing adapter is reused. The result is
// false only when no adapter can be found after the attempt to create one.
bool StudentClassBoard::onOpenDoc(const QString &docId, int type, const QString &url, const QString &name,
                                  const QStringList &backupUrls)
{
    qInfo().noquote() << QStringLiteral("StudentClassBoard::onOpenDoc(docID:%1,type:%2,url:%3, name:%4);")
                             .arg(docId, QString::number(type), url, name);
    if (!mDocuments.contains(docId))
        createDoc(docId, type, url, name, backupUrls);
    // createDoc's own result is not looked at: this lookup covers a refused address and an unknown
    // type as well as an already open document.
    SlideAdapter *adapter = document(docId);
    if (!adapter) {
        qCritical() << "opendoc-create-doc-failed";
        return false;
    }
    // Audio and video documents live in windows of their own and never enter the slide frame, so
    // opening one leaves the attached slide document where it is.
    if (adapter->isAVDoc()) {
        // One audio and one video window at a time.
        if (SlideAdapter *other = mDocuments.otherWindowOfType(docId, adapter->docType()))
            other->deactivate();
    } else {
        // The old document goes out before the new one comes in, because attachAdatperToSlide does
        // not detach a predecessor itself; it would merely overwrite mAttachedAdapter.
        if (mAttachedAdapter && mAttachedAdapter != adapter)
            detachAdapterFromSlide(mAttachedAdapter);
        attachAdatperToSlide(adapter);
        unmaskContentFrame();
    }
    adapter->activate();
    if (adapter->isAVDoc() && adapter->view() && mContentFrame) {
        QWidget *view = adapter->view();
        // Centres the window over the content frame in global coordinates. With the centre at
        // (960, 540) and a view of 400 x 300 the top left corner goes to (760, 390).
        const QPoint centre = mContentFrame->mapToGlobal(mContentFrame->rect().center());
        view->move(centre - QPoint(view->width() / 2, view->height() / 2));
    }
    if (OnlineDocSession::instance())
        OnlineDocSession::instance()->requestDocSync(docId, QString(), ownUserId(), mTeacher.teacherId());
    // With the main window minimized, a video or audio window (7, 8) is deactivated again straight
    // after it was activated. The document stays in mDocuments and the call still returns true. A
    // missing user is treated like a student here.
    const User *user = ClientContext::instance()->currentUser();
    if (mainWindowMinimized() && !(user && user->isTeacher()) && (type == 7 || type == 8))
        adapter->deactivate();
    return true;
}

// Builds the adapter for the type, opens it and files it under docId. The address and the type are
// checked first, so a refused call returns false with nothing closed and nothing stored.
bool StudentClassBoard::createDoc(const QString &docId, int type, const QString &url, const QString &name,
                                  const QStringList &backupUrls)
{
    qInfo().noquote() << QStringLiteral("StudentClassBoard::createDoc(docID:%1,type:%2,url:%3, name:%4);")
                             .arg(docId, QString::number(type), url, name);
    QStringList backups = backupUrls;
    if (isWebDocType(type)) {
        if (!isWebAddress(url)) {
            qWarning().noquote() << "StudentClassBoard::createDoc: refused, not a web address:" << url.left(200);
            return false;
        }
        // A bad backup address is dropped on its own; the document still opens with the main
        // address and the remaining backups.
        backups.erase(std::remove_if(backups.begin(), backups.end(),
                                     [](const QString &backup) { return !isWebAddress(backup); }),
                      backups.end());
    }
    // Tested ahead of the switch so that an unknown type does not cost the student an open
    // document on the next line.
    if (type < 4 || type > 9)
        return false;
    // One place fewer than the limit is kept, which leaves room for the document about to be
    // added.
    closeOldestDocumentsBeyond(FollowedDocuments::kMaxOpen - 1);
    QSharedPointer<SlideAdapter> adapter;
    switch (type) {
    case 4:
        adapter.reset(new WhiteBoardAdapter(docId, mSliderFrame));
        break;
    // Both types use the same adapter, and it is given 5 in either case.
    case 5:
    case 9: {
        auto *web = new WebPPTAdapter(docId, mSliderFrame, 5);
        adapter.reset(web);
        // The panel follows the page's scrolling and canvas size through these two connections.
        // They are queued, so the panel updates from the event loop and not in the middle of the
        // adapter's emit. They are made only here, so a panel has to exist by the time the
        // document is created.
        if (mWhiteBoardPanel) {
            connect(web, &WebPPTAdapter::signal_updateScribbleScrollOffset4Student, mWhiteBoardPanel.data(),
                    &WhiteBoardPanel::updateScribbleScrollOffset, Qt::QueuedConnection);
            connect(web, &WebPPTAdapter::signal_updateScribbleCanvasArea4Student, mWhiteBoardPanel.data(),
                    &WhiteBoardPanel::updateScribbleCanvasArea, Qt::QueuedConnection);
        }
        break;
    }
    case 6:
        adapter.reset(new WebImageAdapter(docId, mSliderFrame));
        break;
    case 7:
        adapter.reset(new VideoDocAdapter(docId, mSliderFrame));
        break;
    case 8:
        adapter.reset(new AudioDocAdapter(docId, mSliderFrame));
        break;
    default:
        return false;
    }
    adapter->openPresentation(url, backups);
    adapter->setDocName(name);
    // Added last: anything that openPresentation triggers directly does not find the document in
    // mDocuments yet.
    mDocuments.add(docId, adapter);
    return true;
}

void StudentClassBoard::closeOldestDocumentsBeyond(int keep)
{
    for (const QString &oldest : mDocuments.oldestBeyond(keep)) {
        qInfo().noquote() << QStringLiteral("StudentClassBoard::createDoc: %1 documents open, the oldest closed:")
                                     .arg(mDocuments.size()) +
                                 utility::cutForLog(oldest);
        // Goes the same way as a close command, so the slide frame and the scribbles are tidied up
        // too. The size logged above therefore falls with each round.
        onRemoveDoc(oldest);
    }
}

// Closes one document; an unknown docId does nothing.
void StudentClassBoard::onRemoveDoc(const QString &docId)
{
    // Held until the view is closed, whatever closing it calls back.
    const QSharedPointer<SlideAdapter> adapter = mDocuments.shared(docId);
    if (!adapter)
        return;
    // Cleared before any closing starts, so that a callback during it finds no attached document.
    // The detach below works from its argument and does not need this pointer.
    if (mAttachedAdapter == adapter.data())
        mAttachedAdapter = nullptr;
    if (!adapter->isAVDoc()) {
        detachAdapterFromSlide(adapter.data());
        if (mWhiteBoardPanel)
            mWhiteBoardPanel->removeScribbleWithDocId(docId);
    }
    // The view is closed while the entry is still in mDocuments; the local shared pointer then
    // keeps the adapter alive until this method ends.
    adapter->closeView();
    mDocuments.take(docId);
}

void StudentClassBoard::onGotoDocPage(const QString &docId, int pageIndex, int stepIndex)
{
    SlideAdapter *adapter = document(docId);
    if (!adapter)
        return;
    // The scribbles turn to the page together with the slide. Returning early for an unknown
    // document keeps the panel from showing a page that has no slide under it.
    if (mWhiteBoardPanel)
        mWhiteBoardPanel->showPage(docId, pageIndex);
    adapter->gotoSlide(pageIndex, stepIndex);
}

void StudentClassBoard::onScrollPage(const QString &docId, int pageIndex, double rate)
{
    if (SlideAdapter *adapter = document(docId))
        adapter->onScrollMessage(rate, pageIndex);
}

// Passes a message on to the web page of the attached document. It is dropped unless docID names
// that document and its type is 5, even if the named document is open in the background.
void StudentClassBoard::handleDocSendMessageCommand(const ClassBoardCommand &command)
{
    const QJsonObject content = command.object().value(QStringLiteral("content")).toObject();
    const QString docId = command.text(QStringLiteral("docID"));
    if (!content.contains(QStringLiteral("msg")) || !content.contains(QStringLiteral("body")) || docId.isEmpty())
        return;
    // The cast gives null both for no attached document and for an adapter of another kind, so one
    // test covers the two.
    auto *web = qobject_cast<WebPPTAdapter *>(mAttachedAdapter.data());
    if (!web || web->docId() != docId || web->docType() != 5)
        return;
    // The page receives text in every case: an object or array becomes compact JSON, while a plain
    // value is converted directly, so the number 3 arrives as "3".
    const QJsonValue body = content.value(QStringLiteral("body"));
    QString bodyText;
    if (body.isObject())
        bodyText = QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
    else if (body.isArray())
        bodyText = QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
    else
        bodyText = body.toVariant().toString();
    web->forwardDocSendMessage(content.value(QStringLiteral("msg")).toString(), bodyText);
}

// Puts the adapter's view into the slide frame and makes it the attached document. Attaching the
// current one again changes nothing, which spares its layout from being rebuilt.
void StudentClassBoard::attachAdatperToSlide(SlideAdapter *adapter)
{
    if (!adapter || adapter->isAVDoc()) {
        qInfo() << "attachAdatperToSlide-isolated-return";
        return;
    }
    if (mAttachedAdapter == adapter)
        return;
    mAttachedAdapter = adapter;
    // UniqueConnection keeps a repeated attach from connecting twice, which would send each mouse
    // event twice.
    connect(adapter, &SlideAdapter::signal_mouseClickedEvent, this, &StudentClassBoard::onSlideMouseMove,
            Qt::UniqueConnection);
    if (mSliderFrame) {
        // A widget can hold only one layout, so the old one must go before the new one is set.
        // Deleting a layout does not delete the widgets in it.
        delete mSliderFrame->layout();
        auto *layout = new QHBoxLayout(mSliderFrame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (QWidget *view = adapter->view()) {
            layout->addWidget(view);
            view->show();
        }
    }
    adapter->setMouseEnabled(true);
    adapter->fitToContainer(0);
}

// Undoes attachAdatperToSlide but leaves the document open in mDocuments, so onOpenDoc can attach
// it again later.
void StudentClassBoard::detachAdapterFromSlide(SlideAdapter *adapter)
{
    if (!adapter || adapter->isAVDoc())
        return;
    disconnect(adapter, &SlideAdapter::signal_mouseClickedEvent, this, &StudentClassBoard::onSlideMouseMove);
    adapter->deactivate();
    adapter->setMouseEnabled(false);
    if (mSliderFrame && mSliderFrame->layout()) {
        if (QWidget *view = adapter->view()) {
            mSliderFrame->layout()->removeWidget(view);
            view->hide();
        }
        delete mSliderFrame->layout();
    }
    // Another document may be attached by now, or onRemoveDoc may have cleared the pointer
    // already; only this adapter's own entry is reset.
    if (mAttachedAdapter == adapter)
        mAttachedAdapter = nullptr;
}

// The attached document leaves the slide frame first, then the views are closed, and only then are
// the adapters let go, since both earlier steps still use them.
void StudentClassBoard::clearDocuments()
{
    if (mAttachedAdapter)
        detachAdapterFromSlide(mAttachedAdapter);
    mAttachedAdapter = nullptr;
    for (const QSharedPointer<SlideAdapter> &adapter : mDocuments.all())
        adapter->closeView();
    mDocuments.takeAll();
}

void StudentClassBoard::clearIsolatedWindowDocs()
{
    qInfo() << "StudentClassBoard::clearIsolatedWindowDocs";
    for (const QSharedPointer<SlideAdapter> &adapter : mDocuments.all()) {
        if (adapter->isAVDoc())
            adapter->closeView();
    }
    // Takes out just the audio and video documents closed above; slide documents stay open and
    // attached.
    mDocuments.takeAll([](SlideAdapter &document) { return document.isAVDoc(); });
}

// Sends the student's own pointer to the class and then shows it locally, marked as self. Nothing
// is sent in class mode 3 or while a pointer event is being dispatched.
void StudentClassBoard::onSlideMouseMove(int type, QPoint point, QSize size)
{
    if (ClientContext::instance()->classMode() == 3 || mMouseReplayGuard)
        return;
    const User *user = ClientContext::instance()->currentUser();
    if (!user)
        return;
    ClassBoardCommands::sendMouseEvent(type, point.x(), point.y(), size.width(), size.height(), user->name(),
                                       user->id(), QString());
    onLineDocumentMouseEvent(type, point.x(), point.y(), size.width(), size.height(), user->id(), user->name(), true);
}

void StudentClassBoard::onLineDocumentMouseEvent(int type, int x, int y, int width, int height, const QString &uid,
                                                 const QString &name, bool isself)
{
    if (!mAttachedAdapter)
        return;
    // The pointer is scaled by the sender's view size.
    if (width <= 0 || height <= 0) {
        qWarning() << "StudentClassBoard::onLineDocumentMouseEvent: dropped, view size" << width << height;
        return;
    }
    // If dispatching makes the adapter report a mouse event of its own, onSlideMouseMove sees the
    // guard and returns. Without it a pointer received from someone else would be sent out again
    // under this student's name.
    mMouseReplayGuard = true;
    mAttachedAdapter->dispatchMouseEvent(uid, name, type, x, y, width, height, isself);
    mMouseReplayGuard = false;
}

void StudentClassBoard::onSetScribbleColor(QRgb color)
{
    qInfo() << "StudentClassBoard::onSetScribbleColor:,pen color:" << Qt::hex << color;
    // The first colour wins: once the flag is set, later colours are only logged.
    if (mScribbleColorApplied)
        return;
    if (mScribbleFrame)
        mScribbleFrame->setPenColor(color);
    mScribbleColorApplied = true;
}

void StudentClassBoard::onSetSlideVisible(bool visible)
{
    qInfo() << "StudentClassBoard::onSetSlideVisible:" << visible;
    if (visible)
        flipContentToSlide();
    else
        flipContentToVideo();
}

void StudentClassBoard::onReceivedChangePreviewToFloat(const QString &actorId, StreamType streamType)
{
    qInfo() << "StudentClassBoard::onReceivedChangePreviewToFloat:" << actorId << streamType;
    if (mActorsPreviewFrame)
        mActorsPreviewFrame->moveToPlatform(actorId, streamType);
}

void StudentClassBoard::onReceivedFloatPreviewGeometryChanged(const QString &actorId, StreamType streamType,
                                                              const QRect &geometry)
{
    qInfo() << "StudentClassBoard::onReceivedFloatPreviewGeometryChanged:" << actorId << streamType << geometry;
    if (mActorsPreviewFrame)
        mActorsPreviewFrame->applyFloatPreviewGeometry(actorId, streamType, geometry);
}

void StudentClassBoard::onReceivedChangeFloatToPreview(const QString &actorId, StreamType streamType)
{
    qInfo() << "StudentClassBoard::onReceivedChangeFloatToPreview:" << actorId << streamType;
    if (mActorsPreviewFrame)
        mActorsPreviewFrame->moveFromPlatform(actorId, streamType);
}
