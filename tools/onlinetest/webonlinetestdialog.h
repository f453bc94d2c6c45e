#pragma once

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <memory>

class DragOnlineTest;
class NinePatchBackground;
class QToolButton;
class QVBoxLayout;
class QWebView;
class WebOnlineTest;
class WebOnlineTestAdapter;

// An online test page in a frameless dialog with rounded corners over the
// class page. It opens from a class message, so it neither waits nor blocks:
// the class page's chat and tools stay usable, and a question the user asks
// for (leaving the class) opens and answers above it. It takes the size its page asks for (within 4-pixel
// margins), held within the screen and to a usable minimum (300 x 200 for
// the page). It shows once it has a size: the page's, or, for a page that
// asks for nothing within 5000 ms, 390 x 576 with a close button drawn by the
// client; a failed load is retried 4 times, 1000 ms
// apart, then the dialog closes with a toast; scripts for the page wait until
// it calls loadedPage. The keyboard's Escape and a window manager's close
// leave it open: a student must not lose a test by accident. Closes and
// deletes itself (later); the board keeps a guarded pointer. GUI thread only.
class WebOnlineTestDialog : public QDialog
{
    Q_OBJECT

public:
    // Deleted later also when the test object goes.
    explicit WebOnlineTestDialog(WebOnlineTest *test, QWidget *parent = nullptr);
    ~WebOnlineTestDialog() override;

    // Builds view and bridge on first use, then loads the address.
    void loadUrl(const QString &url);
    // Shows the dialog over the main window (once it has a size) and returns
    // at once: it runs no event loop of its own (a loop of a class message's
    // window would nest inside the user's own question, whose answer could
    // then not take effect until the test ended). While it is over it is the
    // main window's registered modal dialog, so that the tools that wait for
    // none do not open over the test; a question the user asked for (leaving
    // the class) may still come over it and take the registration for its
    // answer, and a question already open keeps it and stays above: the
    // dialog takes the registration once it is free. signal_ended tells when
    // it is over.
    void showModal();
    // The page's start and stop scripts (window.globalStartTest and
    // window.globalStopTest); the stop also resizes to 740 x 445.
    void onStartTest(int id, const QString &args);
    void onStopTest(int id, const QString &args);

    QString url() const { return m_url; }
    QWebView *webView() const { return m_view; }
    WebOnlineTestAdapter *bridge() const { return m_bridge.get(); }
    QString centerMode() const { return m_centerMode; }
    // The client-drawn close button; null until first needed.
    QToolButton *closeButton() const { return m_closeButton; }
    // The drag strip over the page's top; null before the first load.
    DragOnlineTest *header() const;
    bool isWatchdogRunning() const { return m_watchdog != 0; }

public slots:
    void closePopup();
    void onPageLoadFinished(bool ok);
    void onLoadedPage();
    void windowCloseRequested();
    void geometryChangeRequested(const QRect &geom);
    void reload();
    void onRequestCenterWindow(const QString &type);
    void onLoadNewPage(const QString &url);
    void onCloseButtonClicked(bool checked);

signals:
    void signal_close();
    // Once per showModal(): the dialog closed, was hidden by the program, or
    // is being destroyed (a receiver then must not touch it).
    void signal_ended();

protected:
    void timerEvent(QTimerEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createContent();
    void createWebView();
    void destroyWebView();
    void startCheckResponseTimer();
    void stopCheckResonseTimer();
    // Centres a width x height rectangle (plus margins) over the parent, or
    // the main window without one.
    void showDefaultSizeAndPos(int width, int height);
    void showNativeCloseBtn(bool show);
    void createCloseBtnFrameIfNeede();
    void applyGeometry(const QRect &rect);
    // The drag strip holds the dialog within its owner (parent, else the
    // main window).
    void setHeaderBounds();
    // Moves the dialog back within the screen's available area.
    void keepOnScreen();
    void runScript(const QString &script);
    // Shows the dialog the first time it is both asked to show and sized.
    void reveal();
    // Registers the dialog as the main window's modal one, or waits until
    // whatever dialog holds the registration gives it up.
    void registerAsModal();
    void endShowing();

    QString m_url;
    QWebView *m_view = nullptr;
    std::shared_ptr<WebOnlineTestAdapter> m_bridge;
    QPointer<WebOnlineTest> m_test;
    std::unique_ptr<NinePatchBackground> m_background;
    QPointer<DragOnlineTest> m_header;
    QVBoxLayout *m_mainLayout = nullptr;
    QStringList m_pendingScripts;
    bool m_pageReady = false;
    int m_loadRetries = 0;
    int m_watchdog = 0;
    QFrame *m_closeFrame = nullptr;
    QToolButton *m_closeButton = nullptr;
    QString m_centerMode = QStringLiteral("content");
    bool m_showing = false;
    // Whether a size was applied (the page's or the default one).
    bool m_sized = false;
    bool m_revealed = false;
};

// An online test page in the large class: a plain frameless frame whose size
// its owner fixes. Its bridge's error page offers retry and close; it does
// not retry on its own. Closing deletes it later. GUI thread only.
class WebOnlineTestPopup : public QFrame
{
    Q_OBJECT

public:
    WebOnlineTestPopup(WebOnlineTest *test, QWidget *parent);
    ~WebOnlineTestPopup() override;

    void loadUrl(const QString &url);
    // Shows the frame unless the main window is minimized.
    void showPopup();

    QString url() const { return m_url; }
    QWebView *webView() const { return m_view; }
    WebOnlineTestAdapter *bridge() const { return m_bridge.get(); }

public slots:
    void closePopup();
    void windowCloseRequested();
    void geometryChangeRequested(const QRect &geom);
    void reload();
    void onLoadNewPage(const QString &url);

signals:
    void signal_close();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createWebView();
    void destroyWebView();

    QString m_url;
    QWebView *m_view = nullptr;
    std::shared_ptr<WebOnlineTestAdapter> m_bridge;
    QPointer<WebOnlineTest> m_test;
    QVBoxLayout *m_layout = nullptr;
};
