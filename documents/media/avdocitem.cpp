/*
 * Runs the teacher's audio and video documents in a master-mode player view and passes what
 * happens there on to the class. The subclass constructors call ensurePlayerView(), which makes,
 * sets up and connects the view; open() then loads the file and starts a report that the first
 * load result or error ends. View signals go to OnlineDocSession, if there is one. closeView()
 * deletes the view but keeps its position, so a later open() builds a new view and resumes there.
 */
#include "documents/media/avdocitem.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/user.h"
#include "documents/media/audioplayerview.h"
#include "documents/model/mutidocmanager.h"
#include "im/onlinedocsession.h"
#include "documents/media/videoplayerview.h"
#include "report/reportonlinedocinfo.h"

#include <QDebug>
#include <QMetaEnum>
#include <QTimer>

namespace {

// Looks the number up in Qt's meta-object data, so 1 gives "QMediaPlayer::PlayingState". A number
// outside the enumeration yields a null key and is written as Unknown.
QString stateName(int state)
{
    const QMetaObject &meta = QMediaPlayer::staticMetaObject;
    const char *key = meta.enumerator(meta.indexOfEnumerator("State")).valueToKey(state);
    return QStringLiteral("QMediaPlayer::") + (key ? QLatin1String(key) : QLatin1String("Unknown"));
}

} // namespace

AVDocItem::AVDocItem(const QString &docId, QWidget *container, const QString &urlText)
    : DocItem(docId, container, urlText)
{}

// Defined here because the header only forward declares the two classes held by unique_ptr.
AVDocItem::~AVDocItem() = default;

// Must not be called from the AVDocItem constructor: makePlayerView() is pure virtual there, so
// the subclass constructors make the call. Does nothing while a view exists.
void AVDocItem::ensurePlayerView()
{
    if (m_view) {
        return;
    }
    m_view.reset(makePlayerView());
    m_view->setupView();
    m_view->installContainerFilter(container());
    connectPlayerView();
}

// These connections end with the view, so each newly made view has to be connected again.
void AVDocItem::connectPlayerView()
{
    AVPlayerBaseView *view = m_view.get();
    connect(view, &AVPlayerBaseView::signal_controlUpdated, this, &AVDocItem::onPlayerControlUpdated);
    connect(view, &AVPlayerBaseView::signal_geometryUpdated, this, &DocItem::onGeometryUpdated);
    connect(view, &AVPlayerBaseView::signal_hidden, this, &AVDocItem::onPlayerHidden);
    connect(view, &AVPlayerBaseView::signal_requestProgress, this, &AVDocItem::onRequestProgress);
    connect(view, &AVPlayerBaseView::signal_activated, this, &AVDocItem::onPlayerActivated);
    connect(view, &AVPlayerBaseView::signal_loaded, this, &AVDocItem::onLoadSuccess);
    connect(view, &AVPlayerBaseView::signal_status_error, this, &AVDocItem::onLoadError);
}

bool AVDocItem::openAs(const char *name, bool video)
{
    // An open document is only shown again; its position and its report are left untouched.
    if (m_opened && m_view) {
        m_view->show();
        return m_opened;
    }
    ensurePlayerView();
    m_view->open(filePath());
    // Has to follow open(), which resets the resume position to 0. A saved position of 90 seconds
    // makes the player start at 90000 ms.
    m_view->setResumePosition(m_savedPosition);
    if (video) {
        m_view->resize(640, 360);
    }
    m_view->show();
    // A video view may have been made anew after closeView(), so it gets the stored name here;
    // AudioDocItem::open() does the same for its own view.
    if (video) {
        m_view->setTitle(m_explicitName);
    }
    m_opened = true;
    qInfo().noquote() << QLatin1String(name) + QLatin1String("::open:") << docId() + QLatin1Char(',') + filePath();
    m_openReport = std::make_unique<ReportOnlineDocInfo>();
    m_openReport->startOpenDoc(docId(), filePath(), docType());
    return true;
}

// Status 0 stands for success and 1 for failure. The report is dropped once sent, so only the
// first result of an opening counts: a success after an engine change does not follow up an error
// already reported.
void AVDocItem::finishReport(const char *name, int status, const QString &extra)
{
    Q_UNUSED(name)
    if (!m_openReport) {
        return;
    }
    m_openReport->onOpenFinished(docId(), status, extra, docType());
    m_openReport.reset();
}

void AVDocItem::reportLoadError(const char *name, int code, const QString &msg)
{
    qInfo().noquote() << QLatin1String(name) + QLatin1String("::onLoadErrorNotify:") << docId() << ",code:" << code
                      << ",msg" << msg;
    // The message is appended after arg() has run, so percent signs in it stay as they are. Code 3
    // with message x gives "failed,code:3,msg:x".
    finishReport(name, 1, QStringLiteral("failed,code:%1,msg:").arg(code) + msg);
}

void AVDocItem::setDisplayName(const QString &name)
{
    // The name is kept even without a view, so that a view made later can be given it.
    m_explicitName = name;
    if (m_view) {
        m_view->setTitle(name);
    }
}

// Hiding is more than a visual change: the view pauses and emits signal_hidden, so
// onPlayerHidden() also removes the document for the class.
void AVDocItem::hideView()
{
    if (m_view) {
        m_view->hide();
    }
}

void AVDocItem::closeView()
{
    if (m_view) {
        // The position has to be read before the view is deleted. Without a view the earlier value
        // stays, so closing twice does not lose it. Deleting the view does not emit signal_hidden.
        m_savedPosition = m_view->positionSeconds();
        m_view.reset();
    }
    m_opened = false;
}

QWidget *AVDocItem::floatingWidget()
{
    return m_view.get();
}

QRect AVDocItem::geometry()
{
    return m_view ? m_view->geometry() : QRect(0, 0, 1, 1);
}

void AVDocItem::sendControl(const QString &to)
{
    DocItem::sendControl(to);
    // During the preload the player runs muted just to load the media; sending that state would
    // tell others that the teacher is playing.
    if (!m_view || m_view->isPreloading()) {
        return;
    }
    if (OnlineDocSession *session = OnlineDocSession::instance()) {
        session->updateAVDocControl(docId(), m_view->state(), m_view->positionSeconds(), to);
    }
}

void AVDocItem::onPlayerControlUpdated(int playState, int position)
{
    qInfo().noquote() << "AVDocItem::onPlayerControlUpdated: playState=" + stateName(playState) << ",position="
                      << position;
    if (OnlineDocSession *session = OnlineDocSession::instance()) {
        session->updateAVDocControl(docId(), playState, position, QString());
    }
    emit signal_playStateChanged(playState, position);
}

void AVDocItem::onPlayerHidden()
{
    qInfo().noquote() << "AVdocItem::onPlayerHidden";
    if (OnlineDocSession *session = OnlineDocSession::instance()) {
        session->removeDoc(docId(), QString());
    }
    // The manager closes the view (keeping its position for the next open);
    // on the next turn, since the view is inside its own signal here.
    QTimer::singleShot(0, this, [this] {
        // The view may have been shown again before this turn, in which case it must stay. The
        // item is the timer's context object, so nothing runs if the item is deleted first.
        if (m_view && !m_view->isVisible()) {
            if (MutiDocManager *manager = MutiDocManager::instance()) {
                manager->onPlayerHidden(this);
            }
        }
    });
}

// Reached with Ctrl+Q in the audio panel; on a student's side AVDocAdapter::feedbackPlayProgress()
// sends a position back.
void AVDocItem::onRequestProgress()
{
    qInfo().noquote() << "AVdocItem::onRequestProgress";
    if (OnlineDocSession *session = OnlineDocSession::instance()) {
        session->requestAVDocProgress(docId(), currentContextUserId(), QString());
    }
}

void AVDocItem::onPlayerActivated()
{
    qInfo().noquote() << "AVDocItem::onPlayerActivated";
    if (OnlineDocSession *session = OnlineDocSession::instance()) {
        session->activateDoc(docId(), QString());
    }
}

void AVDocItem::onLoadSuccess()
{
    onLoadedNotify();
}

void AVDocItem::onLoadError(int code, const QString &msg)
{
    onLoadErrorNotify(code, msg);
}

AudioDocItem::AudioDocItem(const QString &docId, QWidget *container, const QString &urlText)
    : AVDocItem(docId, container, urlText)
{
    setDocType(8);
    // The view exists from construction on, so a name set before the first open() already reaches
    // its title label.
    ensurePlayerView();
}

AVPlayerBaseView *AudioDocItem::makePlayerView()
{
    auto *view = new AudioPlayerView(MainWindowBase::instance(), true);
    return view;
}

bool AudioDocItem::open()
{
    // True after closeView(): the new view starts without a title and gets the stored name.
    if (!playerView()) {
        ensurePlayerView();
        playerView()->setTitle(explicitName());
    }
    return openAs("AudioDocItem", false);
}

void AudioDocItem::onLoadedNotify()
{
    qInfo().noquote() << "AudioDocItem::onLoadedNotify:" << docId();
    finishReport("AudioDocItem", 0, QStringLiteral("success:") + docId());
}

void AudioDocItem::onLoadErrorNotify(int code, const QString &msg)
{
    reportLoadError("AudioDocItem", code, msg);
}

VideoDocItem::VideoDocItem(const QString &docId, QWidget *container, const QString &urlText)
    : AVDocItem(docId, container, urlText)
{
    setDocType(7);
    ensurePlayerView();
}

AVPlayerBaseView *VideoDocItem::makePlayerView()
{
    return new VideoPlayerView(MainWindowBase::instance(), true);
}

bool VideoDocItem::open()
{
    return openAs("VideoDocItem", true);
}

bool VideoDocItem::isFullScreen()
{
    // Without a view there is no full screen either.
    return playerView() && playerView()->isViewFullScreen();
}

void VideoDocItem::onLoadedNotify()
{
    qInfo().noquote() << "VideoDocItem::onLoadedNotify:" << docId();
    finishReport("VideoDocItem", 0, QStringLiteral("success:") + docId());
}

void VideoDocItem::onLoadErrorNotify(int code, const QString &msg)
{
    reportLoadError("VideoDocItem", code, msg);
}
