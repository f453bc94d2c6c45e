#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVector>

class QNetworkReply;
class QTimerEvent;
class QWebView;

// The JavaScript bridge of one embedded web view. It is published into the
// view's main frame as "webAdapter" (again for every new document), so the
// page calls the client as window.webAdapter.<slot>(...); the client calls the
// page by running script text in the main frame.
//
// The bridge also owns the loading of its view: every page goes through one
// process-wide network manager with a disk cache, a watchdog bounds each load,
// the main resource's HTTP status decides whether the load succeeded, a local
// error page with Retry and Close replaces a failed page, and a page of the
// service's web client moves to its fallback delivery line after a bad
// gateway.
//
// The owner keeps and deletes the bridge (no QObject parent); the view is not
// owned. GUI thread only.
class WebAdapter : public QObject
{
    Q_OBJECT

public:
    // The most a page may have the client keep for it (the update record, the
    // user record), in characters: the local data is read at every start.
    static constexpr int MaxPageStoredChars = 64 * 1024;

    // Throws std::invalid_argument("webView parameter can not be null") for a
    // null view. The name is kept for subclasses.
    WebAdapter(QWebView *view, const QString &name);
    ~WebAdapter() override;

    // Set by the owner before the first load.
    void setShowCloseButton(bool show) { m_showCloseButton = show; }
    void setShowRetryButton(bool show) { m_showRetryButton = show; }
    // The page time-out in seconds; 0 selects the default watchdog periods.
    void setLoadTimeout(int seconds) { m_loadTimeoutSeconds = seconds; }

    // Admits the origin of an address the owner may load later (a configured
    // backup line) to the bridge: see bridgeorigin. Every address loaded
    // through this bridge is admitted by the load itself.
    void admitOrigin(const QUrl &url);

    // The usual way to open a page: logs and ignores an empty text.
    void loadUrl(const QString &url);
    void load(const QUrl &url);
    // Loads without the shared network manager and without a new target.
    void setUrl(const QUrl &url);
    // The view's current URL as text; empty when it has none.
    QString currentUrl() const;
    // Runs the script in the main frame; an invalid value without a view.
    QVariant evaluateJavaScript(const QString &script);

    QWebView *view() const { return m_view; }
    QString name() const { return m_name; }
    QString targetUrl() const { return m_targetUrl; }

    // Switches every bridged view whose network access dropped back on.
    static void restoreNetworkAccessible();
    static void ensureNetworkAccessible(QWebView *view);

    // The watchdog period of a load, in milliseconds: 30 s plus 5 s per
    // earlier attempt, or with an owner time-out of s seconds, s plus 2 s per
    // attempt; never above 50 s.
    static int watchdogPeriodMs(int loadTimeoutSeconds, int loadAttempts);

    // The name of the global function the page gave through
    // setPageGlobalCallback; empty until then and after every new load.
    QString pageGlobalCallback() const { return m_pageGlobalCallback; }

signals:
    // The error page was shown; at most once per load.
    void signal_loadFailed();
    void signal_loadFinished();
    void signal_closeWindow();
    void signal_userHelpContents(const QString &helpJson);
    void signal_enableModal(bool enable);
    void signal_retry();
    void signal_onRequestCenterWindow(const QString &type);
    void signal_onLoadedPage();
    void signal_page_loadtimeout();
    // For subclasses whose loadNewPage hands the address to their owner.
    void signal_loadNewPage(const QString &url);

public slots:
    // The page's interface: every public slot is callable from the page.
    void injectJavaScriptWindowObject();
    void enablePageModal(bool modal);
    // The current user's access token, for whatever page is loaded; empty
    // without a current user.
    QString getToken();
    void pageAvailable();
    void onReceivedDisconnectMsg(const QString &message);
    QString getClientVersion();
    // Starts the updater beside the program for a manual check.
    void checkClientUpdate();
    void restartClient();
    void setUpdateInfo(const QString &info);
    // Always "windows": the service's pages branch on it.
    QString getOsType();
    QString getOsVersion();
    // Only http and https addresses are handed to the desktop.
    bool openUrlByExternal(const QString &absoluteUrl);
    bool passHelpContent(const QString &helpJson);
    QString getCurrentLanguage();
    bool setCurrentLanguage(const QString &language);
    QString getClientType();
    // {"classRoomId": ..., "userInfo": {"id": ..., "userName": ...}}; empty
    // without a current class or user.
    QString getClassroomInfo();
    void web_log(const QString &log);
    virtual void slotLoadFinished(bool bOK);
    virtual void slotLoadProgress(int progress);
    virtual void slotNetworkFinished(QNetworkReply *reply);
    void closeWindow();
    void retry();
    void ajaxTimeout();
    void loadedPage();
    // Replaces the current user's non-empty fields and stores the user.
    void updateuserinfo(const QString &userJson);
    // 1 asks (the answer is 1 for OK), 2 tells (answer 1), anything else shows
    // nothing (answer 0); the answer goes to window.stuList.setWebConfirm.
    void webConfirmDlg(const QString &hinttext, int dlgtype, int index);
    void requestCenterWindow(const QString &type);
    // Runs the scripts cached for the callback, every time it is called.
    void setPageGlobalCallback(const QString &callback);
    void reload();

protected:
    void timerEvent(QTimerEvent *event) override;
    // Base: loads the address in this bridge's view.
    virtual void loadNewPage(const QString &url);

    // Shows the local error page in place of the failed one: the text of
    // messageKey, else that the page failed to load.
    void showErrorPage(const QString &messageKey = QString());
    // Moves a page of the service's web client to its fallback line; true
    // when it did.
    bool handleBadGatewayError();

    void startLoadTimer();
    void stopLoadTimer();

    // Successfully loaded addresses of the current load; filled by subclasses.
    QMap<QString, bool> m_loadedUrls;
    // Scripts that wait for the page's global callback; callbackPlaceholder()
    // stands for its name in them.
    QVector<QString> m_cachedScripts;
    static QString callbackPlaceholder();

    // Whether the page now in the view may use the bridge: its document is of
    // an admitted origin and, with a generation taken before a wait, it is
    // still the document that made the call. A refusal is logged.
    bool pageMayCall(const char *call, quint64 generation = 0) const;
    quint64 documentGeneration() const { return m_documentGeneration; }

private slots:
    void onSSLError(QNetworkReply *reply);

private:
    // Records the view's network accessibility (the manager's enumeration
    // value), which restoreNetworkAccessible() puts back.
    void slot_webViewNetworkAccessibleChanged(int ability);

    // Resets the flags of a new load.
    void beginLoad();

    QWebView *m_view;
    QString m_targetUrl;
    // Counts the documents of the main frame; 1 and on once a page loaded.
    quint64 m_documentGeneration = 0;
    int m_loadTimerId = 0;
    int m_loadTimeoutSeconds = 0;
    int m_loadAttempts = 0;
    bool m_showCloseButton = true;
    bool m_showRetryButton = false;
    QString m_name;
    bool m_mainResourceOk = true;
    // The address loaded was a picture the picture bound refused (a broken or
    // oversized file of a member's): no page failure, a document that cannot
    // be shown as a picture.
    bool m_mainPictureRefused = false;
    bool m_liveReplySeen = false;
    bool m_loadFailedEmitted = false;
    bool m_canRetry = true;
    // When a refused retry is allowed again (the injectable clock's time).
    qint64 m_retryAllowedAtMs = 0;
    bool m_badGatewaySeen = false;
    bool m_loadFinishedSeen = false;
    QString m_pageGlobalCallback;
};
