// The student's documents: what the teacher's "onlineDoc" commands open,
// page, scroll, place and close, and the shared mouse pointer.
#include "classboard/student/studentclassboard.h"
#include "classboard/student/studentclassboardprivate.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "classboard/commands/classboardcommandreader.h"
#include "im/classboardcommands.h"
#include "model/user.h"
#include "devices/devicecontroller.h"
#include "documents/media/avdocadapter.h"
#include "documents/media/avplayerbaseview.h"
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
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/mainwindowpreviewframe.h"
#include "report/reportcatalogue.h"
#include "store/profile.h"
#include "foundation/textutils.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWidget>
#include <QtDebug>

namespace {

// A member's geometry scaled to this screen, made an int only once it is
// within what a window can take: numbers near 2^31 scaled up by a container
// width of 1 do not fit an int. Sets bounded when the value had to be cut.
int windowValue(double value, int least, bool *bounded)
{
    if (value < least || value > QWIDGETSIZE_MAX) {
        *bounded = true;
        return value < least ? least : QWIDGETSIZE_MAX;
    }
    return int(value);
}

QString ownUserId()
{
    const User *user = ClientContext::instance() ? ClientContext::instance()->currentUser() : nullptr;
    return user ? user->id() : QString();
}

bool isWebDocType(int type)
{
    return type == 5 || type == 6 || type == 9;
}

// Web documents are loaded into a web view: only the two web schemes may
// come from a member (a file:, qrc: or javascript: address would reach
// local files or run script in the client's view).
bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool mainWindowMinimized()
{
    MainWindowBase *window = MainWindowBase::instance();
    return window && window->isMinimized();
}

} // namespace

void StudentClassBoard::onRecivedOnlineDocCmd(const QString &command, const QString &version)
{
    if (!d->docReader)
        setupCommandReaders();
    d->docReader->setOwnUserId(ownUserId());
    d->docReader->receive(command, version);
}

void StudentClassBoard::setupCommandReaders()
{
    d->docReader = std::make_unique<ClassBoardCommandReader>(ClassBoardCommandReader::OnlineDoc,
                                                             QStringLiteral("StudentClassBoard::onRecivedOnlineDocCmd"));
    ClassBoardCommandReader &reader = *d->docReader;
    reader.on(QStringLiteral("openDoc"), [this](const ClassBoardCommand &c) {
        const QString docId = c.text(QStringLiteral("docID"));
        const int type = c.number(QStringLiteral("docType"));
        QStringList backups;
        for (const QJsonValue &value : c.object().value(QStringLiteral("backupUrls")).toArray()) {
            if (value.isString())
                backups << value.toString();
        }
        onOpenDoc(docId, type, c.text(QStringLiteral("docUrl")), c.text(QStringLiteral("docName")), backups);
        SlideAdapter *adapter = document(docId);
        if (adapter && !adapter->isAVDoc() && mWhiteBoardPanel)
            mWhiteBoardPanel->setCurrentDocOnRecvMsg(docId, -1);
        reportChannelMsgRecv(QStringLiteral("opendoc"), docId,
                             QStringLiteral("docid-") + docId + QLatin1Char(',') + QString::number(type));
    });
    reader.on(QStringLiteral("removeDoc"),
              [this](const ClassBoardCommand &c) { onRemoveDoc(c.text(QStringLiteral("docID"))); });
    reader.on(QStringLiteral("gotoDocPage"), [this](const ClassBoardCommand &c) {
        onGotoDocPage(c.text(QStringLiteral("docID")), c.number(QStringLiteral("pageIndex")),
                      c.number(QStringLiteral("stepIndex")));
    });
    reader.on(QStringLiteral("scrollPage"), [this](const ClassBoardCommand &c) {
        onScrollPage(c.text(QStringLiteral("docID")), c.number(QStringLiteral("pageIndex")),
                     c.decimal(QStringLiteral("rate")));
    });
    reader.on(QStringLiteral("activateDoc"), [this](const ClassBoardCommand &c) {
        if (mainWindowMinimized())
            return;
        SlideAdapter *adapter = document(c.text(QStringLiteral("docID")));
        if (adapter && adapter->isAVDoc() && adapter->view())
            adapter->view()->activateWindow();
    });
    reader.on(QStringLiteral("updateDocGeometry"), [this](const ClassBoardCommand &c) {
        SlideAdapter *adapter = document(c.text(QStringLiteral("docID")));
        if (!adapter)
            return;
        const int cw = c.number(QStringLiteral("cw"));
        if (cw <= 0) {
            qWarning() << "StudentClassBoard::updateDocGeometry: dropped, container width" << cw;
            return;
        }
        auto *av = qobject_cast<AVDocAdapter *>(adapter);
        const bool fullScreen = c.number(QStringLiteral("fullScreen")) == 1;
        if (av && av->playerView())
            av->playerView()->setFullScreen(fullScreen);
        if (fullScreen || !adapter->view())
            return;
        const double ratio = double(mSliderFrame ? mSliderFrame->width() : 0) / cw;
        QPoint origin;
        if (adapter->container())
            origin = adapter->container()->mapToGlobal(QPoint(0, 0));
        double w = c.number(QStringLiteral("w"));
        double h = c.number(QStringLiteral("h"));
        if (c.number(QStringLiteral("fixed")) != 1) {
            w *= ratio;
            h *= ratio;
        }
        bool bounded = false;
        const int x = windowValue(c.number(QStringLiteral("x")) * ratio + origin.x(), -QWIDGETSIZE_MAX, &bounded);
        const int y = windowValue(c.number(QStringLiteral("y")) * ratio + origin.y(), -QWIDGETSIZE_MAX, &bounded);
        const int width = windowValue(w, 0, &bounded);
        const int height = windowValue(h, 0, &bounded);
        if (bounded) {
            qWarning() << "StudentClassBoard::updateDocGeometry: bounded, x" << c.number(QStringLiteral("x")) << "y"
                       << c.number(QStringLiteral("y")) << "w" << c.number(QStringLiteral("w")) << "h"
                       << c.number(QStringLiteral("h")) << "cw" << cw;
        }
        adapter->view()->setGeometry(x, y, width, height);
    });
    reader.on(QStringLiteral("updateAVDocControl"), [this](const ClassBoardCommand &c) {
        auto *av = qobject_cast<AVDocAdapter *>(document(c.text(QStringLiteral("docID"))));
        const int state = c.number(QStringLiteral("playState"));
        if (!av || state == 0 || !av->playerView())
            return;
        av->playerView()->play(state == 1, c.number(QStringLiteral("position")));
    });
    reader.on(QStringLiteral("requestAVDocProgress"), [this](const ClassBoardCommand &c) {
        auto *av = qobject_cast<AVDocAdapter *>(document(c.text(QStringLiteral("docID"))));
        const QString from = c.text(QStringLiteral("from"));
        if (av && !from.isEmpty())
            av->feedbackPlayProgress(from);
    });
    reader.on(QStringLiteral("docSendMessage"),
              [this](const ClassBoardCommand &c) { handleDocSendMessageCommand(c); });
    reader.on(QStringLiteral("mouseEvent"), [this](const ClassBoardCommand &c) {
        onLineDocumentMouseEvent(c.number(QStringLiteral("type")), c.number(QStringLiteral("x")),
                                 c.number(QStringLiteral("y")), c.number(QStringLiteral("w")),
                                 c.number(QStringLiteral("h")), c.text(QStringLiteral("uid")),
                                 c.text(QStringLiteral("name")), false);
    });
    const auto muteAudio = [](const ClassBoardCommand &c) {
        const QString flag = c.flagText(QStringLiteral("muteAudio"));
        if (flag != QLatin1String("true") && flag != QLatin1String("false"))
            return;
        const bool muted = flag == QLatin1String("true");
        const QString actor = c.text(QStringLiteral("actor"));
        ClassController *controller = ClientContext::instance()->classController();
        DeviceController *devices = controller ? controller->deviceController() : nullptr;
        if (!devices)
            return;
        if (actor == ownUserId())
            devices->setAudioMuted(muted, actor);
        else
            devices->setUserAudioMuted(actor, muted);
    };
    reader.on(QStringLiteral("changePreviewToFloat"), [this, muteAudio](const ClassBoardCommand &c) {
        onReceivedChangePreviewToFloat(c.text(QStringLiteral("actor")), c.number(QStringLiteral("st")));
        muteAudio(c);
    });
    reader.on(QStringLiteral("changeFloatToPreview"), [this, muteAudio](const ClassBoardCommand &c) {
        onReceivedChangeFloatToPreview(c.text(QStringLiteral("actor")), c.number(QStringLiteral("st")));
        muteAudio(c);
    });
    reader.on(QStringLiteral("floatPreviewGeometryChanged"), [this](const ClassBoardCommand &c) {
        const int cw = c.number(QStringLiteral("cw"));
        const int ch = c.number(QStringLiteral("ch"));
        const int w = c.number(QStringLiteral("w"));
        if (cw <= 0 || ch <= 0 || w <= 0) {
            qWarning() << "StudentClassBoard::floatPreviewGeometryChanged: dropped, cw" << cw << "ch" << ch << "w" << w;
            return;
        }
        QSize reference = mSliderFrame ? mSliderFrame->size() : QSize();
        if (ClientContext::instance()->classMode() == 3 && mLargeClassVideoFrame)
            reference = QSize(int(0.75 * mLargeClassVideoFrame->width()), mLargeClassVideoFrame->height());
        // 64-bit products: a member's coordinates must not overflow the scale.
        const int left = int(qint64(reference.width()) * c.number(QStringLiteral("x")) / cw);
        const int top = int(qint64(reference.height()) * c.number(QStringLiteral("y")) / ch);
        const int width = int(qint64(reference.width()) * w / cw);
        const bool wide = Profile::instance() &&
                          Profile::instance()->stringValue(QStringLiteral("ui.preview.aspectRatio"),
                                                           QStringLiteral("4:3")) == QLatin1String("16:9");
        const int height = wide ? int(width * 9 / 16) : int(width * 0.75);
        if (FloatPreviewAutoAdjustMgr::instance() && FloatPreviewAutoAdjustMgr::instance()->isAutoAdjustOn())
            return;
        onReceivedFloatPreviewGeometryChanged(c.text(QStringLiteral("actor")), c.number(QStringLiteral("st")),
                                              QRect(left, top, width, height));
    });
    reader.on(QStringLiteral("floatPreviewLayoutMode"), [](const ClassBoardCommand &c) {
        FloatPreviewAutoAdjustMgr *manager = FloatPreviewAutoAdjustMgr::instance();
        if (!manager)
            return;
        const bool automatic = c.number(QStringLiteral("mode")) == 1;
        manager->setAutoAdjustFlag(automatic);
        if (automatic)
            manager->resetFloatSeatsInfo(c.text(QStringLiteral("seats")), true);
    });
}

bool StudentClassBoard::onOpenDoc(const QString &docId, int type, const QString &url, const QString &name,
                                  const QStringList &backupUrls)
{
    qInfo().noquote() << QStringLiteral("StudentClassBoard::onOpenDoc(docID:%1,type:%2,url:%3, name:%4);")
                             .arg(docId, QString::number(type), url, name);
    if (!mDocuments.contains(docId))
        createDoc(docId, type, url, name, backupUrls);
    SlideAdapter *adapter = document(docId);
    if (!adapter) {
        qCritical() << "opendoc-create-doc-failed";
        return false;
    }
    if (adapter->isAVDoc()) {
        // One audio and one video window at a time.
        for (auto it = mDocuments.cbegin(); it != mDocuments.cend(); ++it) {
            if (it.key() != docId && it.value()->isAVDoc() && it.value()->docType() == adapter->docType()) {
                it.value()->deactivate();
                break;
            }
        }
    } else {
        if (mAttachedAdapter && mAttachedAdapter != adapter)
            detachAdapterFromSlide(mAttachedAdapter);
        attachAdatperToSlide(adapter);
        unmaskContentFrame();
    }
    adapter->activate();
    if (adapter->isAVDoc() && adapter->view() && mContentFrame) {
        QWidget *view = adapter->view();
        const QPoint centre = mContentFrame->mapToGlobal(mContentFrame->rect().center());
        view->move(centre - QPoint(view->width() / 2, view->height() / 2));
    }
    if (OnlineDocSession::instance())
        OnlineDocSession::instance()->requestDocSync(docId, QString(), ownUserId(), mTeacherId);
    const User *user = ClientContext::instance()->currentUser();
    if (mainWindowMinimized() && !(user && user->isTeacher()) && (type == 7 || type == 8))
        adapter->deactivate();
    return true;
}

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
        backups.erase(std::remove_if(backups.begin(), backups.end(),
                                     [](const QString &backup) { return !isWebAddress(backup); }),
                      backups.end());
    }
    if (type < 4 || type > 9)
        return false;
    closeOldestDocumentsBeyond(kMaxOpenDocuments - 1);
    QSharedPointer<SlideAdapter> adapter;
    switch (type) {
    case 4:
        adapter.reset(new WhiteBoardAdapter(docId, mSliderFrame));
        break;
    case 5:
    case 9: {
        auto *web = new WebPPTAdapter(docId, mSliderFrame, 5);
        adapter.reset(web);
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
    mDocuments.insert(docId, adapter);
    mDocumentOrder.append(docId);
    return true;
}

void StudentClassBoard::closeOldestDocumentsBeyond(int keep)
{
    mDocumentOrder.erase(std::remove_if(mDocumentOrder.begin(), mDocumentOrder.end(),
                                        [this](const QString &id) { return !mDocuments.contains(id); }),
                         mDocumentOrder.end());
    while (mDocuments.size() > keep && !mDocumentOrder.isEmpty()) {
        const QString oldest = mDocumentOrder.takeFirst();
        qInfo().noquote() << QStringLiteral("StudentClassBoard::createDoc: %1 documents open, the oldest closed:")
                                     .arg(mDocuments.size()) +
                                 utility::cutForLog(oldest);
        onRemoveDoc(oldest);
    }
}

void StudentClassBoard::onRemoveDoc(const QString &docId)
{
    const QSharedPointer<SlideAdapter> adapter = mDocuments.value(docId);
    if (!adapter)
        return;
    if (mAttachedAdapter == adapter.data())
        mAttachedAdapter = nullptr;
    if (!adapter->isAVDoc()) {
        detachAdapterFromSlide(adapter.data());
        if (mWhiteBoardPanel)
            mWhiteBoardPanel->removeScribbleWithDocId(docId);
    }
    adapter->closeView();
    mDocuments.remove(docId);
}

void StudentClassBoard::onGotoDocPage(const QString &docId, int pageIndex, int stepIndex)
{
    SlideAdapter *adapter = document(docId);
    if (!adapter)
        return;
    if (mWhiteBoardPanel)
        mWhiteBoardPanel->showPage(docId, pageIndex);
    adapter->gotoSlide(pageIndex, stepIndex);
}

void StudentClassBoard::onScrollPage(const QString &docId, int pageIndex, double rate)
{
    if (SlideAdapter *adapter = document(docId))
        adapter->onScrollMessage(rate, pageIndex);
}

void StudentClassBoard::handleDocSendMessageCommand(const ClassBoardCommand &command)
{
    const QJsonObject content = command.object().value(QStringLiteral("content")).toObject();
    const QString docId = command.text(QStringLiteral("docID"));
    if (!content.contains(QStringLiteral("msg")) || !content.contains(QStringLiteral("body")) || docId.isEmpty())
        return;
    auto *web = qobject_cast<WebPPTAdapter *>(mAttachedAdapter.data());
    if (!web || web->docId() != docId || web->docType() != 5)
        return;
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

void StudentClassBoard::attachAdatperToSlide(SlideAdapter *adapter)
{
    if (!adapter || adapter->isAVDoc()) {
        qInfo() << "attachAdatperToSlide-isolated-return";
        return;
    }
    if (mAttachedAdapter == adapter)
        return;
    mAttachedAdapter = adapter;
    connect(adapter, &SlideAdapter::signal_mouseClickedEvent, this, &StudentClassBoard::onSlideMouseMove,
            Qt::UniqueConnection);
    if (mSliderFrame) {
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
    if (mAttachedAdapter == adapter)
        mAttachedAdapter = nullptr;
}

void StudentClassBoard::clearDocuments()
{
    if (mAttachedAdapter)
        detachAdapterFromSlide(mAttachedAdapter);
    mAttachedAdapter = nullptr;
    for (const QSharedPointer<SlideAdapter> &adapter : qAsConst(mDocuments))
        adapter->closeView();
    mDocuments.clear();
}

void StudentClassBoard::clearIsolatedWindowDocs()
{
    qInfo() << "StudentClassBoard::clearIsolatedWindowDocs";
    for (auto it = mDocuments.begin(); it != mDocuments.end();) {
        if (it.value()->isAVDoc()) {
            it.value()->closeView();
            it = mDocuments.erase(it);
        } else {
            ++it;
        }
    }
}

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
    mMouseReplayGuard = true;
    mAttachedAdapter->dispatchMouseEvent(uid, name, type, x, y, width, height, isself);
    mMouseReplayGuard = false;
}

void StudentClassBoard::onSetScribbleColor(QRgb color)
{
    qInfo() << "StudentClassBoard::onSetScribbleColor:,pen color:" << Qt::hex << color;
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
