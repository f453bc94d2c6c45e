/*
 * Opens a web courseware document in a view and steers it by running scripts in the page.
 * openPresentation builds the view, the SDK and the bridge and starts the load; onloadFinished
 * then asks the page for its kind and picks the m_jsApi whose scripts the other methods run. A
 * failed load goes through scheduleReload and reloadNow with growing delays. On the teacher's side
 * page moves save and recover strokes; on a student's side jumps and scrolls that come too early
 * are kept and replayed later.
 */
#include "documents/web/webpptadapter.h"

#include "documents/model/mutidocmanager.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/plugincontext.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/web/onlinedocumentusercursor.h"
#include "documents/web/ovdocjssdk.h"
#include "documents/web/pdfwebadapter.h"
#include "documents/web/webpptcachemanager.h"
#include "documents/web/webslidejsapi.h"
#include "foundation/clock.h"
#include "im/defaultimsession.h"
#include "platform/scribble/scribbleengine.h"
#include "report/reportonlinedocinfo.h"
#include "store/serializationcenter.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/webdebug.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QNetworkConfigurationManager>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

WebPPTAdapter::WebPPTAdapter(const QString &docId, QWidget *container, int type)
    : SlideAdapter(docId, container)
    , m_jsApi(WebSlideJsApi::createForApi(QString()))
    , m_reloadTimer(new QTimer(this))
{
    m_reloadTimer->setObjectName(QStringLiteral("reloadTimer"));
    m_reloadTimer->setSingleShot(true);
    // A coarse timer may fire a twentieth of the delay early.
    m_reloadTimer->setTimerType(Qt::PreciseTimer);
    connect(m_reloadTimer, &QTimer::timeout, this, &WebPPTAdapter::reloadNow);
    // This is only the kind assumed until a load finishes, when onloadFinished replaces it by what
    // the page reports. Types 9 and 11 share one kind, so docSubType gives 11 for both.
    switch (type) {
    case 2:
        m_subType = QStringLiteral("pdf");
        break;
    case 9:
    case 11:
        m_subType = QStringLiteral("icourse");
        break;
    case 12:
        m_subType = QStringLiteral("word");
        break;
    default:
        break;
    }
}

WebPPTAdapter::~WebPPTAdapter()
{
    // The view goes first, then the open recovery is ended, so that documents queued in the
    // manager are not left waiting for an adapter that no longer exists.
    closeView();
    endOpenRecovery();
}

bool WebPPTAdapter::isTeacher() const
{
    const User *user = ClientContext::instance()->currentUser();
    return user && user->isTeacher();
}

bool WebPPTAdapter::openPresentation(const QString &url)
{
    return openPresentation(url, QStringList());
}

bool WebPPTAdapter::openPresentation(const QString &url, const QStringList &backupUrls)
{
    // One adapter opens one view at a time: a second call is refused and leaves the stored
    // addresses alone until closeView has run.
    if (m_view) {
        return false;
    }
    // Set until endOpenRecovery clears it. The manager's next document waits for that, so the
    // paths that finish or abandon an opening have to reach endOpenRecovery.
    m_openInProgress = true;
    m_url = url;
    m_backupUrls = backupUrls;

    auto *view = new QWebView(container());
    m_view = view;
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ClientContext *context = ClientContext::instance();
    const bool debug = webdebug::enabled();
    webdebug::apply(view, debug);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->installEventFilter(this);
    fitToContainer(0);

    m_jsApi.reset(WebSlideJsApi::createForApi(QString()));

    PluginContext *plugin = context->pluginContext();
    m_ownedSdk.reset(plugin ? plugin->createDocJSSDK(view, this) : new OvDocJSSDK(nullptr, view, this));
    m_pageSdk = m_ownedSdk.get();
    // The page's settings are changed only after the SDK is made, because the SDK's constructor
    // gives the view a new page.
    if (debug) {
        view->page()->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    }
    connect(m_pageSdk, &OvDocJSSDK::signal_icourseReady, this, &WebPPTAdapter::onCourseReady);
    connect(m_pageSdk, &OvDocJSSDK::signal_onError, this, &WebPPTAdapter::onError);

    // The courseware's pictures are the uploader's: the SDK gave the view a
    // guarded page, and the bridge's first load gives it the bridges' shared
    // manager, which bounds pictures as the page's own would.
    GuardedWebPage::guard(view);
    m_ownedBridge = std::make_unique<PdfWebAdapter>(view, QStringLiteral("webAdapter"));
    m_pageBridge = m_ownedBridge.get();
    m_pageBridge->setShowCloseButton(false);
    // The backup addresses may lie on other origins. They are admitted now because scheduleReload
    // can later send this same bridge to one of them.
    for (const QString &backup : qAsConst(m_backupUrls)) {
        m_pageBridge->admitOrigin(QUrl(backup));
    }
    connect(m_pageBridge, &PdfWebAdapter::signal_updateScrollOffset, this, &WebPPTAdapter::signal_updateScrollOffset);
    connect(m_pageBridge, &PdfWebAdapter::signal_updateCanvasArea, this,
            &WebPPTAdapter::signal_updateScribbleCanvasArea);

    const bool teacher = isTeacher();
    // The role is read once here and decides the wiring. A teacher's page notices lead to stroke
    // recovery. For a student the bridge's signals pass through this class's own signals into the
    // student slots, which also serve the -1 that scrollTo and onScrollMessage emit. The direct
    // connection makes the canvas area handled before that emit returns, and so before the scroll
    // script runs.
    if (teacher) {
        connect(m_pageBridge, &PdfWebAdapter::signal_pageChanged, this, &WebPPTAdapter::onPageChanged);
    } else {
        connect(this, &WebPPTAdapter::signal_updateScrollOffset, this, &WebPPTAdapter::updateScrollOffset4Student);
        connect(this, &WebPPTAdapter::signal_updateScribbleCanvasArea, this,
                &WebPPTAdapter::updateScribbleCanvasArea4Student, Qt::DirectConnection);
    }

    // The parameter becomes part of m_url itself, so the cache lookup and later reloads use the
    // same address. An address ending in p?id=1 becomes p?id=1&type=thum, and one ending in p
    // becomes p?type=thum.
    if (teacher) {
        m_url = QUrl(m_url).hasQuery() ? QStringLiteral("%1&type=thum").arg(m_url)
                                       : QStringLiteral("%1?type=thum").arg(m_url);
    }
    loadCourseware(m_url);

    m_openReport = QSharedPointer<ReportOnlineDocInfo>::create();
    m_openReport->startOpenDoc(docId(), m_url, 5);

    connect(m_pageBridge, &PdfWebAdapter::signal_loadFinished, this, &WebPPTAdapter::onloadFinished);
    connect(m_pageBridge, &PdfWebAdapter::signal_loadFailed, this, &WebPPTAdapter::onloadFailed);
    connect(view, &QWebView::titleChanged, this, &WebPPTAdapter::signal_onTitleChanged);
    return true;
}

void WebPPTAdapter::loadCourseware(const QString &url)
{
    if (!m_pageBridge) {
        return;
    }
    QString address = url;
    WebPPTCacheManager *cache = WebPPTCacheManager::instance();
    if (cache->isCached(url)) {
        address = cache->localUrl(url);
        qInfo().noquote() << "WebPPTAdapter loadFrom Cache";
        if (!m_openReport) {
            m_openReport = QSharedPointer<ReportOnlineDocInfo>::create();
        }
        m_openReport->reportOpenOfflineDoc(docId(), address, 5);
    }
    // The address really asked for is kept, be it the cached copy or the one passed in, because
    // lineText compares its path with that of m_url when the result is reported.
    m_loadingAddress = address;
    m_pageBridge->loadUrl(address);
}

QWidget *WebPPTAdapter::view()
{
    return m_view.data();
}

void WebPPTAdapter::startShow() {}

PdfWebAdapter *WebPPTAdapter::pageBridge() const
{
    return m_pageBridge.data();
}

OvDocJSSDK *WebPPTAdapter::pageSdk() const
{
    return m_pageSdk.data();
}

OnlineDocumentUserCursor *WebPPTAdapter::userCursor() const
{
    return m_userCursor.data();
}

void WebPPTAdapter::fitToContainer(int)
{
    if (!m_view) {
        return;
    }
    QWidget *parent = m_view->parentWidget();
    // Both sizes are read before either is changed. The fixed size takes the larger value of each
    // dimension, so this call can enlarge the view but not shrink it: a view of 800x600 in a
    // container of 1024x500 becomes 1024x600, and the viewport is set to 800x500 first.
    const QSize viewSize = m_view->size();
    const QSize parentSize = parent ? parent->size() : viewSize;
    m_view->page()->setViewportSize(viewSize.boundedTo(parentSize));
    m_view->setFixedSize(viewSize.expandedTo(parentSize));
}

void WebPPTAdapter::activate()
{
    if (!m_view) {
        return;
    }
    m_view->show();
    // An error that came while the view was hidden was only noted. The reload starts now, when the
    // user can see it, and the flag is cleared first so that it starts once.
    if (m_errorPending) {
        m_errorPending = false;
        scheduleReload(m_pendingTip);
    }
}

void WebPPTAdapter::deactivate()
{
    if (m_view) {
        m_view->hide();
    }
}

void WebPPTAdapter::closeView()
{
    if (!m_view) {
        return;
    }
    // The bridge and the SDK refer to the view: they go first.
    m_ownedBridge.reset();
    m_ownedSdk.reset();
    // The deletion is left to the event loop, since this may run inside a call that came from the
    // view itself. The pointer is cleared at once, so methods that check m_view already treat the
    // view as gone.
    m_view->deleteLater();
    m_view.clear();
    m_opened = false;
}

bool WebPPTAdapter::isOpened()
{
    return m_opened;
}

QVariant WebPPTAdapter::evaluate(const QString &script)
{
    // With no bridge or an empty script the result is an invalid variant. The readers below test
    // the type of the result and then fall back to their own defaults: page 1, step 0, count -1 or
    // the list "[]".
    if (!m_pageBridge || script.isEmpty()) {
        return QVariant();
    }
    return m_pageBridge->evaluateJavaScript(script);
}

QString WebPPTAdapter::evaluateString(const QString &script)
{
    const QVariant value = evaluate(script);
    return value.type() == QVariant::String ? value.toString() : QString();
}

// ---- loading -------------------------------------------------------------------

QString WebPPTAdapter::lineText() const
{
    // The address asked for, not the view's: after a failure the view shows
    // the local error page, which is on no line at all.
    return QUrl(m_loadingAddress).path() == QUrl(m_url).path() ? QString() : QStringLiteral("backup");
}

void WebPPTAdapter::onloadFinished()
{
    qInfo().noquote() << "WebPPTAdapter onLoadFinished";
    QString apiName;
    // A page that gives no answer to the probe is taken for an icourse. One that answers is asked
    // for its kind; the kinds pdf, pdf_picture and word_picture count as having no slide API, and
    // word keeps its kind whatever the API is called. For other kinds, an empty name or
    // window.slideAPI turns the kind into icourse.
    const QVariant probe = evaluate(WebSlideJsApi::apiProbeScript());
    if (!probe.isValid()) {
        m_subType = QStringLiteral("icourse");
    } else {
        apiName = probe.toString();
        m_slideApiPresent = true;
        m_subType = evaluateString(WebSlideJsApi::slideTypeProbeScript());
        if (m_subType == QLatin1String("pdf") || m_subType == QLatin1String("pdf_picture") ||
            m_subType == QLatin1String("word_picture")) {
            m_slideApiPresent = false;
        } else if (m_subType == QLatin1String("word")) {
            // A Word document scrolls like a PDF: it keeps its kind.
        } else if (apiName == QLatin1String("window.slideAPI") || apiName.isEmpty()) {
            m_subType = QStringLiteral("icourse");
        }
    }
    // The scripts must match the API just found before the steps below use them: the page count, a
    // waiting jump and the recovery all go through m_jsApi.
    m_jsApi.reset(WebSlideJsApi::createForApi(apiName));

    // A page that offers no slide information is announced without waiting for its ready notice.
    // m_openedSignalled is not set here, so listeners can receive the signal again when the page
    // reports ready.
    const QString infoProbe = evaluateString(WebSlideJsApi::slidesInfoProbeScript());
    if (!m_jsApi->supportsSlidesInfo() || infoProbe.isEmpty()) {
        emit signal_slideOpened(true);
    }
    m_loadFinished = true;
    m_opened = true;
    // Loading and the page's ready notice can come in either order. Whichever is second finds the
    // other flag set and makes the announcement, here or in onCourseReady, and m_openedSignalled
    // keeps the two from both doing it.
    if (m_courseReady && !m_openedSignalled) {
        m_openedSignalled = true;
        if (m_subType == QLatin1String("pdf")) {
            checkPdfPageCount();
        } else {
            emit signal_slideOpened(true);
        }
    }
    // A student's jump that came before the load ended. m_loadFinished is already true at this
    // point; otherwise gotoSlide would only store the jump again.
    if (m_pendingJumpPage != -1) {
        gotoSlide(m_pendingJumpPage, m_pendingJumpStep);
    }
    if (isTeacher()) {
        m_jumpTries = 0;
        QTimer::singleShot(m_waitUnitMs, this, &WebPPTAdapter::delayJump);
    }
    if (m_openReport) {
        // The text holds the line and the kind around a comma: ",pdf" for the main address and
        // "backup,pdf" for a backup one.
        m_openReport->onOpenFinished(docId(), 0, lineText() + QLatin1Char(',') + m_subType, docSubType());
    }
    if (!apiName.isEmpty()) {
        evaluate(QStringLiteral("document.documentElement.style.backgroundColor='transparent'"));
        evaluate(QStringLiteral("document.body.style.backgroundColor='transparent'"));
    }
    emit signal_subTypeUpdate();
    if (m_scrollPending) {
        QTimer::singleShot(m_waitUnitMs, this, &WebPPTAdapter::delayScroll);
    }
}

void WebPPTAdapter::onCourseReady(bool ready)
{
    m_courseReady = ready;
    if (ready && m_loadFinished && !m_openedSignalled) {
        m_openedSignalled = true;
        if (m_subType == QLatin1String("pdf")) {
            checkPdfPageCount();
        } else {
            emit signal_slideOpened(true);
        }
    }
}

void WebPPTAdapter::checkPdfPageCount()
{
    // The page may be ready before its pages can be counted. A count of 0, or -1 for an answer
    // that is not a number, means asking again after the wait, so listeners are not told of a PDF
    // without pages.
    if (slidesCount() > 0) {
        emit signal_slideOpened(true);
        return;
    }
    QTimer::singleShot(m_waitUnitMs, this, &WebPPTAdapter::checkPdfPageCount);
}

void WebPPTAdapter::onloadFailed()
{
    qInfo().noquote() << "WebPPTAdapter onLoadFailed";
    emit signal_slideOpened(false);
    // A failed opening has no strokes to recover. The recovery is closed as unsuccessful and the
    // queue released here, so that this document does not hold up the next one while its reloads
    // go on.
    serializationCenter *store = serializationCenter::instance();
    store->setSerializeMode(1);
    if (!store->isRecoverFinished()) {
        store->setRecoverFinished(true, false);
    }
    endOpenRecovery();
    if (m_openReport) {
        m_openReport->onOpenFinished(docId(), 1, lineText(), docSubType());
    }
    // The index stops at the size of the list. With two backups it ends at 2, which is no valid
    // position, and scheduleReload then returns to m_url.
    if (!m_backupUrls.isEmpty() && m_backupIndex < m_backupUrls.size()) {
        ++m_backupIndex;
    }
    // m_retryDelay still holds the delay used before this attempt. The tip therefore appears only
    // after the longest one, 16, has failed too; the shorter retries stay silent.
    const QString tip =
        m_retryDelay > 15 ? UiResourceManager::instance()->getString(QStringLiteral("pptErrorHappened")) : QString();
    if (m_view && m_view->isVisible()) {
        scheduleReload(tip);
    } else {
        m_errorPending = true;
        m_pendingTip = tip;
    }
}

void WebPPTAdapter::onError(const QString &type, const QString &)
{
    // A broken page can report many errors in a row. Once a reload is waiting the others are
    // dropped, as they would restart its timer and lengthen the delay.
    if (!m_view || m_reloadScheduled || type == QLatin1String("ONLINE_STATUS_CHANGED")) {
        return;
    }
    if (type != QLatin1String("BUFFERING_LOAD_ERROR") && type != QLatin1String("CSS_LOAD_ERROR") &&
        type != QLatin1String("SCRIPT_LOAD_ERROR")) {
        return;
    }
    const User *user = ClientContext::instance()->currentUser();
    const bool teacher = user && user->isTeacher();
    const bool student = user && user->type() == QLatin1String("student");
    if (!teacher && !student) {
        return;
    }
    // A student is told only about buffering trouble; for a style or script error the page reloads
    // without a tip. A teacher gets a tip for all three kinds.
    QString tip;
    if (type == QLatin1String("BUFFERING_LOAD_ERROR")) {
        tip = UiResourceManager::instance()->getString(QStringLiteral("pptBufferingStateError"));
    } else if (teacher) {
        tip = UiResourceManager::instance()->getString(QStringLiteral("pptErrorHappened"));
    }
    if (m_view->isVisible()) {
        scheduleReload(tip);
    } else {
        m_errorPending = true;
        m_pendingTip = tip;
    }
}

void WebPPTAdapter::scheduleReload(const QString &tip)
{
    // Outside a class, or while leaving it, a reload is not started, so a late error cannot bring
    // the page back.
    ClassController *controller = ClientContext::instance()->classController();
    if (!controller || controller->roomState() == ClassController::NotInClass ||
        controller->roomState() == ClassController::Leaving) {
        return;
    }
    m_reloadScheduled = true;
    // Both flags go back to false, so that jumps and scrolls arriving before the reload has
    // finished are stored and not run in a page about to be replaced.
    m_loadFinished = false;
    m_courseReady = false;

    QString address = m_url;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool online = QNetworkConfigurationManager().isOnline();
    QT_WARNING_POP
    if (online && m_backupIndex >= 0 && m_backupIndex < m_backupUrls.size()) {
        address = m_backupUrls.at(m_backupIndex);
    }
    QUrl reloadUrl(address);
    QUrlQuery query(reloadUrl);
    // The page now shown is passed on so that the reload comes back to it. The old value is
    // removed first, or repeated reloads would pile up parameters. The parameter counts from 0 and
    // currentSlideIndex from 1: on page 4 it is slide=3, and 0 when the page gives no answer.
    query.removeAllQueryItems(QStringLiteral("slide"));
    query.addQueryItem(QStringLiteral("slide"), QString::number(currentSlideIndex() - 1));
    reloadUrl.setQuery(query);

    // The delay doubles with each reload and then starts over: 1, 2, 4, 8, 16, 1 and so on, each
    // multiplied by m_retryUnitMs.
    m_retryDelay = (m_retryDelay == 0 || m_retryDelay >= 16) ? 1 : m_retryDelay * 2;
    m_reloadTip = tip;
    m_reloadAddress = reloadUrl.toString(QUrl::FullyEncoded);
    m_reloadTimer->start(m_retryDelay * m_retryUnitMs);
}

void WebPPTAdapter::reloadNow()
{
    // Cleared before the load starts, so that an error of the new attempt can schedule the next
    // reload.
    m_reloadScheduled = false;
    const QString tip = m_reloadTip;
    const QString address = m_reloadAddress;
    if (!tip.isEmpty()) {
        showToast(0, tip, 3000);
    }
    if (!m_view) {
        return;
    }
    qInfo().noquote() << "webppt reloading : " << address;
    emit signal_reloading(address, tip);
    if (m_openReport) {
        m_openReport->startOpenDoc(docId(), address, 5);
    }
    // A cached copy of m_url is preferred even when a backup was chosen; the prepared address with
    // its slide parameter is then not loaded.
    if (WebPPTCacheManager::instance()->isCached(m_url)) {
        loadCourseware(m_url);
    } else if (m_pageBridge) {
        m_loadingAddress = address;
        m_pageBridge->setUrl(QUrl(address));
    }
}

// ---- navigation ----------------------------------------------------------------

bool WebPPTAdapter::isScrollingDoc()
{
    // Subtypes 2 and 12 scroll through their pages, so the user can change page without a
    // navigation call. Their strokes are loaded on the page's own notice and not straight after a
    // move.
    const int subType = docSubType();
    return subType == 2 || subType == 12;
}

void WebPPTAdapter::saveBeforeLeavingPage()
{
    NotificationCenter *hub = NotificationCenter::instance();
    // For a scrolling document the flag is the counterpart of onPageChanged. Strokes are saved
    // only if they were loaded since the last save, and clearing the flag lets the next page
    // notice load again.
    if (isScrollingDoc()) {
        if (m_pageStrokesLoaded) {
            m_pageStrokesLoaded = false;
            emit hub->signal_saveSerializedScribbleData();
        }
    } else {
        emit hub->signal_saveSerializedScribbleData();
    }
    // Sent after the save request, so its listeners act when the strokes of the page being left
    // have already been asked for.
    emit hub->signal_beforeChangeDocPage();
}

void WebPPTAdapter::restoreAfterMove()
{
    if (isScrollingDoc()) {
        return;
    }
    // The position is read back from the page because a script may have moved a step and not a
    // page. m_currentPage counts from 0 and the store's pages from 1, hence the added 1.
    updatePageState();
    delayRecoverScribbleData(m_currentPage + 1);
}

bool WebPPTAdapter::gotoFirst()
{
    if (!m_pageBridge) {
        return false;
    }
    saveBeforeLeavingPage();
    evaluate(m_jsApi->gotoFirstScript());
    restoreAfterMove();
    return true;
}

bool WebPPTAdapter::gotoPrevious()
{
    if (!m_pageBridge) {
        return false;
    }
    updatePageState();
    // Only the first page without a step taken has nothing before it. With step 2 on the first
    // page the script still runs and goes back through the steps. The test comes before the save,
    // so a refused move saves nothing.
    if (m_currentPage == 0 && m_currentStep < 1) {
        return false;
    }
    saveBeforeLeavingPage();
    evaluate(m_jsApi->gotoPreviousScript());
    restoreAfterMove();
    return true;
}

bool WebPPTAdapter::gotoNext()
{
    if (!m_pageBridge) {
        return false;
    }
    if (isScrollingDoc()) {
        updatePageState();
        // The count is asked for once and kept; -1 means not known, and is asked again next time.
        // In a document of 10 pages the last one has m_currentPage 9, and 9 + 1 equals the count,
        // so the move is refused. For slides no such test is made and the script decides.
        if (m_slidesCountCache == -1) {
            m_slidesCountCache = slidesCount();
        }
        if (m_currentPage + 1 == m_slidesCountCache) {
            return false;
        }
    }
    saveBeforeLeavingPage();
    evaluate(m_jsApi->gotoNextScript());
    restoreAfterMove();
    return true;
}

bool WebPPTAdapter::gotoLast()
{
    if (!m_pageBridge) {
        return false;
    }
    saveBeforeLeavingPage();
    evaluate(m_jsApi->gotoLastScript());
    restoreAfterMove();
    return true;
}

bool WebPPTAdapter::gotoSlide(int page, int step)
{
    const User *user = ClientContext::instance()->currentUser();
    if (!user) {
        return false;
    }
    // A teacher's call returns false even when the page has moved. updatePageState refreshes
    // m_currentPage, and delayJump reads that to learn whether the wanted page is showing.
    if (user->isTeacher()) {
        if (page >= 0 && step >= 0) {
            emit NotificationCenter::instance()->signal_saveSerializedScribbleData();
            evaluate(m_jsApi->gotoSlideScript(page, step, true));
            updatePageState();
        }
        return false;
    }
    if (page < 1 || step == -1) {
        return false;
    }
    // The jump waits for onloadFinished. There is one place for it, so a later jump replaces an
    // earlier one and only the last is carried out.
    if (!m_loadFinished) {
        m_pendingJumpPage = page;
        m_pendingJumpStep = step;
        return true;
    }
    m_pendingJumpPage = -1;
    m_pendingJumpStep = -1;
    // The new page's height is not known yet. Until it is reported, onScrollMessage stores scroll
    // messages, which would otherwise be worked out from the old page's height.
    m_canvasAreaKnown = false;
    evaluate(m_jsApi->gotoSlideScript(page, step, false));
    restoreAfterMove();
    return true;
}

void WebPPTAdapter::onPageChanged()
{
    // While the flag is set further notices are ignored: the strokes were already loaded, and
    // loading waits until saveBeforeLeavingPage has cleared it.
    if (!isScrollingDoc() || m_pageStrokesLoaded) {
        return;
    }
    updatePageState();
    delayRecoverScribbleData(m_currentPage + 1);
    m_pageStrokesLoaded = true;
}

void WebPPTAdapter::updatePageState()
{
    m_currentPage = currentSlideIndex() - 1;
    m_currentStep = currentSlideStep();
}

int WebPPTAdapter::currentSlideIndex()
{
    const QVariant value = evaluate(m_jsApi->currentSlideIndexScript());
    // The page counts from 0 and callers from 1: an answer of 3 gives 4. A missing or negative
    // answer gives 1, so m_currentPage, which is one less, never drops below 0.
    if (value.type() != QVariant::Double) {
        return 1;
    }
    return qMax(1, int(value.toDouble()) + 1);
}

int WebPPTAdapter::currentSlideStep()
{
    const QVariant value = evaluate(m_jsApi->currentSlideStepScript());
    if (value.type() != QVariant::Double) {
        return 0;
    }
    const int step = int(value.toDouble());
    return step < 1 ? 0 : step;
}

int WebPPTAdapter::slidesCount()
{
    const QVariant value = evaluate(m_jsApi->slidesCountScript());
    // -1 stands for no numeric answer, which callers can tell from a real count of 0.
    return value.type() == QVariant::Double ? int(value.toDouble()) : -1;
}

QString WebPPTAdapter::slidesInfo()
{
    const QVariant value = evaluate(m_jsApi->slidesInfoScript());
    return value.type() == QVariant::String ? value.toString() : QStringLiteral("[]");
}

bool WebPPTAdapter::hasSlideApi()
{
    return m_slideApiPresent;
}

bool WebPPTAdapter::acceptsPageDirectly(int)
{
    return false;
}

int WebPPTAdapter::docType()
{
    return 5;
}

int WebPPTAdapter::docSubType()
{
    if (m_subType == QLatin1String("pdf") || m_subType == QLatin1String("pdf_picture")) {
        return 2;
    }
    if (m_subType == QLatin1String("word") || m_subType == QLatin1String("word_picture")) {
        return 12;
    }
    if (m_subType == QLatin1String("icourse")) {
        return 11;
    }
    return docType();
}

// ---- scrolling -----------------------------------------------------------------

int WebPPTAdapter::viewportHeight()
{
    return m_view ? m_view->page()->mainFrame()->geometry().height() : 0;
}

int WebPPTAdapter::contentHeight()
{
    return m_view ? m_view->page()->mainFrame()->contentsSize().height() : 0;
}

int WebPPTAdapter::scrollY()
{
    return m_view ? m_view->page()->mainFrame()->scrollPosition().y() : 0;
}

double WebPPTAdapter::scrollRate()
{
    const int content = contentHeight();
    const int offset = scrollY();
    // The rate is a share of the whole content height, not of the scrollable part, so the bottom
    // stays below 1: with content 3000 and a viewport of 600 the last offset is 2400, a rate of
    // 0.8. onScrollMessage multiplies by the content height in the same way.
    if (content == 0 || offset == 0) {
        return 0.0;
    }
    return double(offset) / double(content);
}

bool WebPPTAdapter::scrollTo(int offset)
{
    if (!m_pageBridge) {
        return false;
    }
    // Remembered so that grabFullPageImage can bring the page back here. The -1 sent next means
    // that the height is to be measured; updateScribbleCanvasArea4Student replaces it with the
    // content height.
    m_lastScrollOffset = offset;
    emit signal_updateScribbleCanvasArea(-1);
    evaluate(m_jsApi->scrollToScript(offset));
    return true;
}

bool WebPPTAdapter::onScrollMessage(double rate, int pageIndex)
{
    if (!m_pageBridge || !m_view) {
        qInfo().noquote() << "webadaper or webview is NULL. skip scroll message.";
        return false;
    }
    const int content = contentHeight();
    // A rate can be applied only once the page is loaded, its height was reported and its content
    // differs from the viewport. Before that the content height may still be that of an unfinished
    // page and the offset would be wrong.
    if (m_canvasAreaKnown && content != viewportHeight() && m_loadFinished) {
        if (pageIndex == currentSlideIndex()) {
            // The stored message is cleared before the signal goes out. The student's canvas slot
            // runs within the emit and would start another delayScroll if it still found a scroll
            // pending.
            m_pendingScrollRate = 0.0;
            m_pendingScrollPage = -1;
            m_scrollPending = false;
            emit signal_updateScribbleCanvasArea(-1);
            // The offset comes from this client's own height: a rate of 0.5 on content of 1800
            // scrolls to 900, however tall the sender's page was.
            const int offset = int(content * rate);
            m_lastScrollOffset = offset;
            evaluate(m_jsApi->scrollToScript(offset));
            qInfo().noquote() << "scroll by rate: " << rate << offset << content;
            return true;
        }
        qInfo().noquote() << "scroll message dismatch current page index.";
        return true;
    }
    // Only the newest message is stored. It is tried again after a finished load or the next
    // usable canvas height.
    m_pendingScrollRate = rate;
    m_pendingScrollPage = pageIndex;
    m_scrollPending = true;
    qInfo().noquote() << "pending scroll message: rate " << rate;
    return true;
}

void WebPPTAdapter::delayScroll()
{
    qInfo().noquote() << "start delayScroll :";
    // The message may have been applied or replaced since the timer was started, so the present
    // state is used and not that of the time of starting.
    if (m_scrollPending) {
        onScrollMessage(m_pendingScrollRate, m_pendingScrollPage);
    }
}

void WebPPTAdapter::updateScribbleCanvasArea4Student(int height)
{
    if (isTeacher()) {
        return;
    }
    if (height == -1) {
        height = contentHeight();
    }
    // A height that fits the viewport leaves nothing to scroll. It is not taken as known, so a
    // waiting scroll message stays stored until a taller height arrives.
    if (height <= viewportHeight()) {
        return;
    }
    m_canvasAreaKnown = true;
    emit signal_updateScribbleCanvasArea4Student(docId(), 0, height);
    if (m_scrollPending) {
        QTimer::singleShot(qMin(100, m_waitUnitMs), this, &WebPPTAdapter::delayScroll);
    }
}

void WebPPTAdapter::updateScrollOffset4Student(int offset)
{
    if (isTeacher()) {
        return;
    }
    emit signal_updateScribbleScrollOffset4Student(docId(), offset);
}

QImage WebPPTAdapter::grabFullPageImage()
{
    if (!m_view) {
        return QImage();
    }
    // The frame draws only what its viewport covers, so the view and the viewport are stretched to
    // the full content for the time of the drawing. The old geometry must be read before that. The
    // image takes 4 bytes a pixel: a page of 1000x20000 needs 80 MB.
    QWebFrame *frame = m_view->page()->mainFrame();
    const QRect geometry = frame->geometry();
    const QSize contents = frame->contentsSize();
    m_view->setFixedSize(contents);
    m_view->page()->setViewportSize(contents);
    QImage image(contents, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is used again; a painter still active
        // on it would have to be ended before the image is returned.
        QPainter painter(&image);
        frame->render(&painter);
    }
    m_view->setFixedSize(geometry.width(), geometry.height());
    m_view->page()->setViewportSize(geometry.size());
    // Resizing to the full height leaves nothing to scroll, so the page loses its position and is
    // sent back to the last offset asked for.
    scrollTo(m_lastScrollOffset);
    return image;
}

// ---- mouse ---------------------------------------------------------------------

bool WebPPTAdapter::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse buttons are looked at: a view being deleted still sends
    // events from ~QWidget, when it is no longer a QWebView to compare with.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
        return false;
    }
    if ((m_jsApi && !m_jsApi->handlesMouseEvents()) || watched != m_view.data()) {
        return false;
    }
    switch (type) {
    case QEvent::MouseButtonPress:
        qInfo().noquote() << "WebView MouseButtonPress";
        m_pressPosition = static_cast<QMouseEvent *>(event)->pos();
        // The user's own press is held back from the page. What the page receives is the replay by
        // dispatchMouseEvent, which sets m_replayingMouse to get through this filter.
        return !m_replayingMouse;
    case QEvent::MouseButtonRelease: {
        qInfo().noquote() << "WebView MouseButtonRelease";
        const QPoint release = static_cast<QMouseEvent *>(event)->pos();
        // A click is a press and a release at the same point; after a drag nothing is sent.
        // Replayed events are left out, or each replay would be announced as a new click and go
        // round again.
        if (!m_pressPosition.isNull() && m_pressPosition == release && !m_replayingMouse) {
            emit signal_mouseClickedEvent(1, release, m_view->size());
            m_pressPosition = QPoint();
        }
        return !m_replayingMouse;
    }
    case QEvent::MouseButtonDblClick:
        qInfo().noquote() << "WebView MouseButtonDblClick";
        return !m_replayingMouse;
    default:
        return false;
    }
}

bool WebPPTAdapter::dispatchMouseEvent(const QString &, const QString &name, int, int x, int y, int width, int height,
                                       bool isself)
{
    if ((m_jsApi && !m_jsApi->handlesMouseEvents()) || !m_mouseEnabled || !m_view) {
        return false;
    }
    // The sender's size is the divisor of the scaling below, so zero must be turned away here.
    if (width <= 0 || height <= 0) {
        qWarning().noquote() << "WebPPTAdapter::dispatchMouseEvent: refused, sender's view size" << width << height;
        return false;
    }
    // sendEvent delivers before it returns, so the flag covers exactly the events sent here. It
    // has to be cleared at the end, or the user's own clicks would go straight to the page.
    m_replayingMouse = true;
    // The point is scaled from the sender's view to this one: x 400 in a width of 800 becomes 600
    // in a width of 1200. The product is formed in 64 bits, since a large x could overflow an int
    // before the division.
    const QPoint point(int(qint64(x) * m_view->width() / width), int(qint64(y) * m_view->height() / height));
    QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(m_view, &focus);
    QMouseEvent press(QEvent::MouseButtonPress, point, m_view->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, m_view->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &release);
    if (!isself) {
        // The cursor deletes itself when its life runs out, which empties the guarded pointer, so
        // a later click makes a new one. The user's own click shows no cursor.
        if (!m_userCursor) {
            m_userCursor = new OnlineDocumentUserCursor(m_view);
        }
        m_userCursor->setUserName(name);
        m_userCursor->moveTo(point);
        m_userCursor->show();
        m_userCursor->raise();
    }
    m_replayingMouse = false;
    return true;
}

bool WebPPTAdapter::setMouseEnabled(bool enabled)
{
    m_mouseEnabled = enabled;
    // The cursor is removed on either change, enabled or not, so that no old pointer stays on the
    // page.
    if (m_userCursor) {
        m_userCursor->deleteLater();
    }
    return true;
}

void WebPPTAdapter::forwardDocSendMessage(const QString &msg, const QString &body)
{
    if (m_pageSdk) {
        m_pageSdk->onDocSendMessage(msg, body);
    }
}

// ---- recovery of the teacher's page and strokes -------------------------------------

void WebPPTAdapter::setScribbleRoom(ScribbleRoom *room)
{
    m_scribbleRoom = room;
}

void WebPPTAdapter::endOpenRecovery()
{
    if (!m_openInProgress) {
        return;
    }
    // The flag is cleared before the signal and the queue are served. If either leads back here
    // the call returns at once, and one opening releases the queue only once.
    m_openInProgress = false;
    m_jumpTries = 0;
    emit signal_openRecoveryEnded();
    // The manager's queue waits for the first opening of web courseware.
    MutiDocManager::instance()->openNextPending();
}

void WebPPTAdapter::delayJump()
{
    serializationCenter *store = serializationCenter::instance();
    // Any other mode means that no recovery is wanted for this document, so the opening is over at
    // once.
    if (store->serializeMode() != 0) {
        store->setSerializeMode(1);
        endOpenRecovery();
        return;
    }
    const QString name = store->docName();
    const QString url = store->docUrl();
    const QString classId = store->classId();
    const QString institution = store->institutionId();
    const qint64 joinTime = store->getClassJoinTime(classId, institution).toLongLong();
    const qint64 restored =
        store->getPageLastUnserialTime(QStringLiteral("0"), name, url, classId, institution).toLongLong();
    const int lastPage = store->getDocLastPageId(name, url, classId, institution).toInt();
    // Stored pages count from 1, and a missing or unreadable entry also turns into 0. There is no
    // page to go back to then, and the strokes of page 1 are recovered.
    if (lastPage == 0) {
        QTimer::singleShot(1, this, [this] { delayRecoverScribbleData(1); });
        return;
    }
    // The jump is made only if the record kept under page "0" is older than the joining of the
    // class. The page may not be ready to move yet, so the result is checked: for stored page 5,
    // m_currentPage has to be 4.
    if (restored < joinTime) {
        gotoSlide(lastPage, 0);
        if (lastPage != m_currentPage + 1) {
            // A stored page the document does not have never shows: give up
            // after a bounded wait so that the next document still opens.
            if (++m_jumpTries < MaxJumpTries) {
                QTimer::singleShot(m_waitUnitMs, this, &WebPPTAdapter::delayJump);
                return;
            }
            qWarning().noquote() << "WebPPTAdapter::delayJump: the stored page" << lastPage << "never showed";
            m_jumpTries = 0;
            // The page is copied into the timer's function, because m_currentPage may change
            // before it runs.
            const int shown = m_currentPage + 1;
            QTimer::singleShot(1, this, [this, shown] { delayRecoverScribbleData(shown); });
            return;
        }
    }
    QTimer::singleShot(1, this, [this, lastPage] { delayRecoverScribbleData(lastPage); });
}

void WebPPTAdapter::delayRecoverScribbleData(int page_idx)
{
    if (!isTeacher()) {
        return;
    }
    serializationCenter *store = serializationCenter::instance();
    const QString name = store->docName();
    const QString url = store->docUrl();
    const QString classId = store->classId();
    const QString institution = store->institutionId();
    const QString page = QString::number(page_idx);
    const qint64 joinTime = store->getClassJoinTime(classId, institution).toLongLong();
    const qint64 restored = store->getPageLastUnserialTime(page, name, url, classId, institution).toLongLong();
    // A time later than the joining means that this page was already restored during this stay in
    // the class, so it is not loaded twice. With a joining time of 1000, a page restored at 1005
    // is skipped and one restored at 990 is loaded. A missing time reads as 0 and leads to
    // loading.
    if (restored >= 1 && restored > joinTime) {
        store->setSerializeMode(1);
        endOpenRecovery();
        return;
    }
    const QByteArray bytes = store->loadPageScribble(page, name, url, classId, institution);
    // The clock gives milliseconds; the restore time is stored in whole seconds.
    const QString now = QString::number(Clock::nowMs() / 1000);
    // A page without stored strokes still counts as restored: its time is written, so later visits
    // end at the test above.
    if (bytes.isEmpty()) {
        store->setSerializeMode(1);
        store->setPageLastUnserialTime(now, page, name, url, classId, institution);
        finishRecovery();
        return;
    }
    // Nothing in a class hands the adapter a room: the board's room, reached
    // through the manager, holds the drawing area of the courseware.
    ScribbleRoom *room = m_scribbleRoom ? m_scribbleRoom.data() : MutiDocManager::instance()->scribbleRoom();
    ScribbleContext *context = room ? room->contextByDocId(store->docKey()) : nullptr;
    Scribble::IArea *area = context ? context->area() : nullptr;
    if (context && area) {
        const ClassEntry *entry = ClientContext::instance()->currentClass();
        if (!entry || entry->status() == 0) {
            return;
        }
        const DefaultImSession *im = DefaultImSession::instance();
        const bool sync = entry->status() == 2 && im && im->isSessionStarted();
        // The stream reads from the local bytes, so LoadStrokes has to be done with it by the time
        // it returns.
        QDataStream stream(bytes);
        area->LoadStrokes(&stream, page_idx, sync);
        store->setSerializeMode(1);
        store->setPageLastUnserialTime(now, page, name, url, classId, institution);
        finishRecovery();
        return;
    }
    // The drawing layer of the document is still being built.
    // The manager counts the waits of the document it is opening.
    MutiDocManager *manager = MutiDocManager::instance();
    manager->increaseRetryCount();
    // Each wait calls this method again from the start, so the store is read anew and a document
    // that has changed meanwhile is not mixed with old values.
    if (manager->retryCount() < MaxRecoverRetries) {
        QTimer::singleShot(m_waitUnitMs, this, [this, page_idx] { delayRecoverScribbleData(page_idx); });
        return;
    }
    qWarning().noquote() << "to recover scribble failed " << name;
    // Giving up releases the queue but writes no restore time, so a later visit to the page tries
    // to load its strokes again.
    store->setSerializeMode(1);
    finishRecovery();
}

void WebPPTAdapter::finishRecovery()
{
    serializationCenter *store = serializationCenter::instance();
    // The overall recovery is marked as done only by the document it was started for; another
    // document finishing its own opening leaves that mark alone.
    if (!store->isRecoverFinished() && store->docUrl() == store->recoverDocUrl()) {
        store->setRecoverFinished(true, true);
    }
    endOpenRecovery();
}
