/*
 * Connects a student's audio or video document to a follower-mode player view. A subclass
 * constructor makes the view and passes it to setPlayerView(), which has to happen before opening,
 * showing or naming the document, as those calls use the view directly. Opening hands the url text
 * to the view; when the view needs the teacher's state it emits signal_requestSynch, which becomes
 * a "control" request for this document.
 */
#include "documents/media/avdocadapter.h"

#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/user.h"
#include "documents/media/audioplayerview.h"
#include "im/onlinedocsession.h"
#include "documents/media/videoplayerview.h"
#include "widgets/uihelpers.h"

#include <QDebug>

AVDocAdapter::AVDocAdapter(const QString &docId, QWidget *container)
    : SlideAdapter(docId, container)
{}

AVDocAdapter::~AVDocAdapter() = default;

// The adapter takes ownership and deletes an earlier view. setupView() runs here because the
// view's constructor does not build its widgets.
void AVDocAdapter::setPlayerView(AVPlayerBaseView *view)
{
    m_view.reset(view);
    m_view->setupView();
    m_view->installContainerFilter(container());
}

bool AVDocAdapter::openPresentation(const QString &url)
{
    if (url.isEmpty()) {
        return false;
    }
    qInfo().noquote() << "AVDocAdapter::openPresentation:" << url;
    // The comparison covers the whole joined text, so the same url with other backups is opened
    // anew. A repeated text leaves playback and the view's place as they are.
    if (url == m_currentUrl) {
        m_view->show();
        return true;
    }
    m_view->open(url);
    m_view->show();
    centerOnParent(m_view.get(), m_view->parentWidget());
    m_currentUrl = url;
    return true;
}

bool AVDocAdapter::openPresentation(const QString &url, const QStringList &backupUrls)
{
    if (backupUrls.isEmpty()) {
        return openPresentation(url);
    }
    QString joined = url;
    for (const QString &backup : backupUrls) {
        // Url a with backups b and c becomes "a;b;c", which AVPlayerBaseView::open() splits again
        // at the semicolons.
        joined += QLatin1Char(';') + backup;
    }
    return openPresentation(joined);
}

QWidget *AVDocAdapter::view()
{
    return m_view.get();
}

void AVDocAdapter::activate()
{
    m_view->show();
}

void AVDocAdapter::deactivate()
{
    // The base view's hide() also pauses the player, so a document that is not active makes no
    // sound.
    m_view->hide();
}

void AVDocAdapter::closeView()
{
    if (m_view) {
        m_view->close();
    }
}

void AVDocAdapter::setDocName(const QString &name)
{
    m_view->setTitle(name);
}

void AVDocAdapter::onRequestSyncControl()
{
    qInfo().noquote() << "AVDocAdapter::onRequestSyncControl:" << docId();
    requestDocSync(QStringLiteral("control"));
}

void AVDocAdapter::feedbackPlayProgress(const QString &to)
{
    qInfo().noquote() << "AVDocAdapter::feedbackPlayProgress: " << to;
    OnlineDocSession *session = OnlineDocSession::instance();
    if (!session) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    User *user = context ? context->currentUser() : nullptr;
    // The user id is empty when there is no context or no current user; the answer is still sent.
    session->feedbackAVDocProgress(docId(), m_view->positionSeconds(), user ? user->id() : QString(), to);
}

AudioDocAdapter::AudioDocAdapter(const QString &docId, QWidget *container)
    : AVDocAdapter(docId, container)
{
    // The false makes it a follower view. The signal is connected afterwards because playerView()
    // is null until setPlayerView() has run.
    setPlayerView(new AudioPlayerView(MainWindowBase::instance(), false));
    connect(playerView(), &AVPlayerBaseView::signal_requestSynch, this, &AVDocAdapter::onRequestSyncControl);
}

VideoDocAdapter::VideoDocAdapter(const QString &docId, QWidget *container)
    : AVDocAdapter(docId, container)
{
    setPlayerView(new VideoPlayerView(MainWindowBase::instance(), false));
    playerView()->resize(640, 360);
    connect(playerView(), &AVPlayerBaseView::signal_requestSynch, this, &AVDocAdapter::onRequestSyncControl);
}
