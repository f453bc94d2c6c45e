#pragma once

#include "documents/model/slideadapter.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <memory>

class OnlineDocumentUserCursor;
class OvDocJSSDK;
class PdfWebAdapter;
class QTimer;
class QWebView;
class ReportOnlineDocInfo;
class ScribbleRoom;
class WebSlideJsApi;

// A class document that is a web page: slides as an HTML5 player,
// interactive courseware, or a PDF or Word document rendered as one long
// page. Shows the page in a web view inside the board's content area, drives
// it through the script interface the page offers, keeps scrolling documents
// in step with the teacher, replays remote clicks, loads the cached copy when
// one exists and reloads with growing delays and backup addresses after
// failures. For the teacher it also brings the document back at its stored
// page with its strokes after re-entering a class. GUI thread only.
class WebPPTAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    // type is the number the document was created with (2, 5, 9, 11 or 12).
    WebPPTAdapter(const QString &docId, QWidget *container, int type);
    ~WebPPTAdapter() override;

    bool openPresentation(const QString &url) override;
    // Creates the view and loads the page; false when a view exists already.
    bool openPresentation(const QString &url, const QStringList &backupUrls) override;
    QWidget *view() override;
    void startShow() override;
    void fitToContainer(int) override;
    void activate() override;
    void deactivate() override;
    void closeView() override;
    bool isOpened() override;
    bool gotoFirst() override;
    bool gotoPrevious() override;
    bool gotoNext() override;
    bool gotoLast() override;
    bool gotoSlide(int page, int step) override;
    bool scrollTo(int offset) override;
    bool onScrollMessage(double rate, int pageIndex) override;
    int currentSlideIndex() override;
    int currentSlideStep() override;
    // Scroll position as a fraction of the contents height; 0 when either is 0.
    double scrollRate() override;
    int slidesCount() override;
    QString slidesInfo() override;
    bool hasSlideApi() override;
    bool acceptsPageDirectly(int page) override;
    // Refused (false) for a sender's view size of 0 or less.
    bool dispatchMouseEvent(const QString &uid, const QString &name, int type, int x, int y, int width, int height,
                            bool isself) override;
    bool setMouseEnabled(bool enabled) override;
    int docType() override;
    // 2 for PDF, 12 for Word, 11 for "icourse", else 5.
    int docSubType() override;
    // PDF and Word: one long page whose current page is read from the scroll
    // position, rather than turned by the page's script.
    bool isScrollingDoc();

    // Height of the visible page area, of the page contents, and the page's
    // vertical scroll position, all in pixels; 0 without a view.
    virtual int viewportHeight();
    virtual int contentHeight();
    virtual int scrollY();

    // The whole page as one image (null without a view); the view returns to
    // its size and scroll position afterwards.
    QImage grabFullPageImage();
    // Hands a courseware message from the class to the page.
    void forwardDocSendMessage(const QString &msg, const QString &body);
    void updatePageState();
    // Releases the document manager's wait for this document's recovery.
    void endOpenRecovery();

    // The sub type text ("pdf", "word", "icourse", ... or empty).
    QString subType() const { return m_subType; }
    QString url() const { return m_url; }
    PdfWebAdapter *pageBridge() const;
    OvDocJSSDK *pageSdk() const;
    // Null until the first remote click, and again once it expired.
    OnlineDocumentUserCursor *userCursor() const;
    bool isOpenInProgress() const { return m_openInProgress; }

    // The unit of the reload delay (1000 ms); tests shorten it. The delay
    // waits on the single-shot child timer named "reloadTimer", whose
    // interval is the delay of the reload scheduled last.
    void setRetryUnitMs(int ms) { m_retryUnitMs = ms; }
    // The unit of the recovery and page-count waits (1000 ms); tests shorten it.
    void setWaitUnitMs(int ms) { m_waitUnitMs = ms; }
    // The drawing layer whose strokes recovery restores; without one, the
    // board's room through the document manager.
    void setScribbleRoom(ScribbleRoom *room);

    // The most tries of a jump to the stored page before recovery gives up.
    static constexpr int MaxJumpTries = 10;
    // The most waits for the drawing area of one recovery step.
    static constexpr int MaxRecoverRetries = 10;

signals:
    void signal_onTitleChanged(const QString &title);
    // The page's scroll position changed.
    void signal_updateScrollOffset(int offset);
    // The scribble canvas over the page must be this high; -1 means the
    // contents height.
    void signal_updateScribbleCanvasArea(int height = -1);
    void signal_updateScribbleScrollOffset4Student(const QString &docId, int offset);
    // width is always 0.
    void signal_updateScribbleCanvasArea4Student(const QString &docId, int width, int height);
    // The document's recovery step ended; the manager's queue has gone on
    // to the next document.
    void signal_openRecoveryEnded();
    // A reload is about to load this address (after the delay), showing the
    // tip (empty for none).
    void signal_reloading(const QString &address, const QString &tip);

public slots:
    void onloadFinished();
    void onloadFailed();
    void onCourseReady(bool ready);
    void checkPdfPageCount();
    void onError(const QString &type, const QString &msg);
    void updateScribbleCanvasArea4Student(int height);
    void updateScrollOffset4Student(int offset);
    void onPageChanged();
    void delayScroll();
    void delayJump();
    void delayRecoverScribbleData(int page_idx);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void setSubType(const QString &subType) { m_subType = subType; }

private:
    void loadCourseware(const QString &url);
    void scheduleReload(const QString &tip);
    void reloadNow();
    QString evaluateString(const QString &script);
    QVariant evaluate(const QString &script);
    void saveBeforeLeavingPage();
    void restoreAfterMove();
    void finishRecovery();
    QString lineText() const;
    bool isTeacher() const;

    QPointer<QWebView> m_view;
    QPointer<PdfWebAdapter> m_pageBridge;
    std::unique_ptr<PdfWebAdapter> m_ownedBridge;
    std::unique_ptr<WebSlideJsApi> m_jsApi;
    QPointer<OvDocJSSDK> m_pageSdk;
    std::unique_ptr<OvDocJSSDK> m_ownedSdk;
    bool m_opened = false;
    int m_currentPage = -1;
    int m_currentStep = -1;
    QPointer<OnlineDocumentUserCursor> m_userCursor;
    QPoint m_pressPosition;
    bool m_replayingMouse = false;
    QString m_subType;
    bool m_slideApiPresent = false;
    bool m_loadFinished = false;
    bool m_courseReady = false;
    bool m_openedSignalled = false;
    int m_pendingJumpPage = -1;
    int m_pendingJumpStep = -1;
    double m_pendingScrollRate = 0.0;
    int m_pendingScrollPage = -1;
    bool m_scrollPending = false;
    bool m_canvasAreaKnown = false;
    bool m_openInProgress = false;
    bool m_mouseEnabled = true;
    QSharedPointer<ReportOnlineDocInfo> m_openReport;
    bool m_reloadScheduled = false;
    QTimer *m_reloadTimer = nullptr;
    QString m_reloadTip;
    QString m_reloadAddress;
    QString m_url;
    bool m_errorPending = false;
    QString m_pendingTip;
    QStringList m_backupUrls;
    int m_backupIndex = -1;
    int m_retryDelay = 0;
    bool m_pageStrokesLoaded = true;
    int m_slidesCountCache = -1;
    int m_lastScrollOffset = 0;

    // The address of the load under way, for the open report's line.
    QString m_loadingAddress;
    int m_retryUnitMs = 1000;
    int m_waitUnitMs = 1000;
    int m_jumpTries = 0;
    QPointer<ScribbleRoom> m_scribbleRoom;
};
