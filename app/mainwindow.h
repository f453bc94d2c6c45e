#pragma once

#include "model/notificationcenter.h"
#include "widgets/mainwindowbase.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

class CheckUpdateDialog;
class ClassEntry;
class ConfirmDialog;
class ClientWebAdapter;
class ClassRoomPage;
class PingDataLoger;
class User;
class DragHeaderBar;
class ScreenMask;
class QMovie;
class QStackedWidget;
class QTimer;
class QWebView;

namespace platform::os {
class WindowEndpoint;
}

// The one window of the client that the user works in: a frameless,
// translucent window of at least 1080 x 650 whose centre is a two-page stack
// (0 the start page, 1 the classroom page). It keeps the video layer window
// (its parent) and the background window (the layer's parent) aligned with
// itself, owns the window states, the screen mask, the two 30 s report
// timers, the reaction to display changes, the one registered modal dialog,
// the update notices and the end of the program.
//
// Reached only through instance(), which is null before it is made and from
// the moment exitApp() ends the program.
class MainWindow : public MainWindowBase
{
    Q_OBJECT

public:
    // The video layer window becomes the Qt parent; its parent is taken as
    // the background window. Both may be null.
    explicit MainWindow(QWidget *videoLayerWindow = nullptr);
    ~MainWindow() override;

    static MainWindow *instance();

    // Keeps this window, centred on its screen at construction, within the
    // screen's usable area (clear of panels) and places the background and
    // video layer windows around it, before any of them shows: each then
    // first appears where it stays rather than being moved once shown.
    void placeWindows();
    // Shows the window once at start; a screen below 1080 x 640 ends the
    // program after a tip.
    void showMainWindow();
    void showFullScreen() override;
    void showNormal() override;
    // Restores the three windows from minimized and shows them full screen.
    void restore() override;
    void maskScreen(bool show, const QString &message) override;
    // Handles a close of this window or a companion: ends the program, or
    // while in class asks first and leaves the class with reason 8. The event
    // is ignored while in class; the sender gets the property "closed".
    void forceClose(QCloseEvent *event, QObject *sender) override;
    void shareScreen() override;
    void unshareScreen() override;
    bool isScreenSharing() const override { return m_screenSharing; }
    bool isInFullScreen() const override { return m_fullScreen; }
    ClassRoomPage *classRoomPage() const override;
    ClassBoardView *classBoardView() const override;
    QWidget *exploreFrame() const override;
    QWidget *videoLayerWindow() const override { return m_videoLayerWindow; }
    // The handle other programs reach this window by on the window bus.
    quintptr nativeHandle() const override;

    // At most one modal dialog is registered; dialogs register before their
    // modal loop and pass null after it, which tells every waiting notifier,
    // in creation order.
    void setModalDialog(QWidget *dialog) override;
    bool canShowModalDialog() const override { return !m_modalDialog; }
    QWidget *registeredModalDialog() const override { return m_modalDialog.data(); }
    // Null when no modal dialog is registered (the caller may act at once);
    // else a notifier that fires once the dialog is unregistered. The main
    // window owns it and releases it after it fired.
    ModalDialogSignal *createModalDialogSignal() override;
    // Closes the registered dialog; its own unregistration tells the waiters.
    void closeModalDialog() override;

    // Shows the update dialog for the information the updater sent.
    void showUpdateInfoDialog();
    // Starts the updater's upgrade with this client's identity, elevated.
    void startUpgrade();
    // Runs the program with the arguments, elevated and detached; true when
    // it was started. The arguments are passed as they are, never to a shell.
    bool startUpgrade(const QString &exePath, const QStringList &arguments);

    // Joining and leaving a class: a join is under way, the classroom page has
    // been joined.
    bool isJoining() const override { return m_joining; }
    bool isInClassRoom() const override { return m_inClassRoom; }
    // The start page (stack page 0) or, for a class started from a web link,
    // the bridge page ("startPageUrl" or "bridgePageUrl"); the bridge is made
    // once per window.
    void setupWebPage(const QString &urlKey);
    // Loads the bridge page of the current class, making the bridge if needed.
    void reloadStartPageForWeb();
    // The current start page line with the current class's values appended,
    // each percent-encoded.
    QString makeStartPageUrlForWeb() const;

signals:
    // The page in the window reported the end of its load, loaded or not.
    void signal_pageLoadEnded();

public slots:
    // Joins the class: checks the user, the class and the screen, keeps or
    // replaces the stream service, joins on the business server and shows
    // the classroom page.
    void joinClassRoom(const ClassEntry *classEntry, bool rejoin = false);
    void onClassRoomReady();
    void classRoomLeft(eLeaveFrom leaveReason);
    void reJoinCurrentClassRoom();
    // A second start forwarded a class link.
    void activeClient(const ClassEntry *classEntry);
    void reenterClass();
    void StreamContextInitialFailed();
    void currentUserChanged();
    void exitApp();
    void minimize();
    void onMonitorDisplayChange(int width, int height) override;
    void onMonitorDPIChange(int dpi) override;
    void OnSetUpdateInfo(QString info);
    void DeleteKey();
    void classRoomJoined();
    void leaveClassRoom(eLeaveFrom reason);
    void checkDiskSpace();
    void oncheckLocalTime(QDateTime servertime);
    void onAcceptUpdate();
    void onRejectUpdate();
    void onNoUpdate();
    void delayInitChannelLocalPage();
    void delayResizeWindow();
    void slot_onDisplayResolutionNotMatchExit();
    void slot_showUpdateNewArch();
    // The start page's load ends, its Retry (on the other line) and its modal request.
    void reloadStartPage();
    void webViewLoadFinished();
    void webAdapterLoadFailed();
    void postWebViewLoaded();
    void webViewLoadProgress(int progress);
    void onWebViewEnableModal(bool enable);
    void showWebview();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildForm();
    void onBusMessage(uint message, quint64 wParam, qint64 lParam);
    void onCopyData(quint64 sender, quint64 dwData, const QByteArray &data);
    void updateWindowMask();
    void syncVideoLayerGeometry();
    void syncBackgroundGeometry();
    void restoreWindows();
    // Before the three windows change size between the start page's size and
    // the full screen: the display server fills each with m_resizeFill at the
    // change, rather than keep a drawing of the old size until the program,
    // which may be busy with the class's entry for seconds, draws again.
    void fillWindowsOnResize();
    void leaveClassRoomByReason(eLeaveFrom reason);
    friend void streamContextFailedDialgCallback(ConfirmDialog *dialog, int result, void *data);
    // Joining and leaving a class.
    void connectJoinAndLeave();
    void slotEnterClassRoomStart();
    void requestJoinClassRoom(ClassEntry *classEntry, User *user);
    void joinClassRoomForLightWeight(ClassEntry *classEntry, User *user);
    void enterClassRoomPage();
    // Whether the class shows full screen (the user's last choice, where the
    // configuration offers a normal window) rather than in a normal window.
    bool classRoomShowsFullScreen() const;
    // The video layer's backdrop for the class: the profile's board colour,
    // else the class kind's picture.
    void applyVideoLayerBackground();
    void setupClassRoomPage();
    void destroyClassRoomPage();
    void getChannelServerAddress();
    void postLeaveClassRoom();
    // Hands back what the left class's pages and their decoding left behind.
    void releaseClassMemory();
    void slotLeavedClassRoom();
    bool shouldShowUpdateDlg();
    void closeUpdateDialog();
    void setupWebView();
    void setupLoadingView();
    void loadWebPage(const QString &url);
    void createWebAdapter();
    void createDebugBridgePage();
    void createBridgeOn(QWebView *view);
    void placeHeaderBarOnWebView();
    void placeHeaderBarOnLoadingView();
    void showLoadingAnimation(QWidget *overlay);

    QStackedWidget *m_stackedWidget = nullptr;
    QWebView *m_webView = nullptr;
    QWidget *m_nativePage = nullptr;
    QPointer<ClassRoomPage> m_classRoomPage;
    bool m_screenSharing = false;
    bool m_fullScreen = false;
    // The size the rounded-corner mask was cut for; empty when none is set.
    QSize m_roundedMaskSize;
    bool m_dragging = false;
    QPoint m_dragOffset;
    QPointer<QWidget> m_videoLayerWindow;
    QPointer<QWidget> m_backgroundWindow;
    // The plain colour (0xRRGGBB) the three windows show, in place of a
    // drawing of their old size or of the desktop behind them, from a change
    // of their size until they drew again: the class's backdrop.
    quint32 m_resizeFill = 0xffffff;
    DragHeaderBar *m_headerBar = nullptr;
    bool m_exitRequested = false;
    bool m_inClassRoom = false;
    bool m_diskSpaceWarned = false;
    int m_reportTimerId = 0;
    int m_qualityTimerId = 0;
    QString m_updateInfoText;
    bool m_needUpdate = false;
    bool m_forceUpdate = false;
    QString m_targetVersion;
    QString m_updateContent;
    QString m_upgradeMode;
    QPointer<CheckUpdateDialog> m_updateDialog;
    ScreenMask *m_screenMask = nullptr;
    QPointer<QWidget> m_modalDialog;
    QList<ModalDialogSignal *> m_modalWaiters;
    QWebView *m_channelPageView = nullptr;
    bool m_channelPagePrepared = false;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    std::unique_ptr<platform::os::WindowEndpoint> m_endpoint;
    bool m_joining = false;
    bool m_leaving = false;
    bool m_reenterPending = false;
    QSharedPointer<PingDataLoger> m_pingLoggerA;
    QSharedPointer<PingDataLoger> m_pingLoggerB;
    // The start page. The bridge goes before the debug view it may sit on.
    QString m_pageUrl;
    QTimer *m_loadTimer = nullptr;   // gives the view its input back 10 s into a load
    QPointer<QMovie> m_loadingMovie; // owned by the loading view's label
    std::unique_ptr<QWebView> m_debugBridgeView;
    std::unique_ptr<ClientWebAdapter> m_bridge;
};

// The close callback of the stream-failure dialog: leaves the class with reason 2.
void streamContextFailedDialgCallback(ConfirmDialog *dialog, int result, void *data);
