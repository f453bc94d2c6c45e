#pragma once

#include "widgets/basedragframe.h"

#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QRCodeWebadapter;
class QWebView;

// The QR-code upload window: a small draggable frame with the upload page,
// whose code a phone scans to put a picture into the class (provider "im"
// for the chat, "tuya" for the whiteboard). It closes itself when the
// picture for its provider has arrived. Deleted on close; the class board
// holds it through a guarded pointer. GUI thread only.
class QRCodeDisplayDialog : public BaseDragFrame
{
    Q_OBJECT

public:
    explicit QRCodeDisplayDialog(QWidget *parent = nullptr);
    ~QRCodeDisplayDialog() override;

    // The class board's content frame, over which the window is centred and
    // kept; given by the board that opens the window.
    void setContentFrame(QWidget *frame) { m_contentFrame = frame; }
    QWidget *contentFrame() const { return m_contentFrame; }

    // Builds and shows the window with the configured page ("picQRCodeUrl"
    // with "?lang=en" or "?lang=zh") and returns false. Without a page
    // address the window shows a hint that the class has no upload by QR
    // code instead (and returns true); without a current user or class it
    // shows nothing. A page that fails to load gives way to the bridge's
    // error page with its retry button.
    bool loadPage(const QString &provider);

    QString provider() const { return m_provider; }
    QString pageUrl() const { return m_url; }
    // The page's view; null in a window that shows the hint.
    QWebView *webView() const { return m_webView; }
    // The hint of a class without an upload page; null otherwise.
    QLabel *hint() const { return m_hint; }
    QRCodeWebadapter *webAdapter() const { return m_webAdapter.get(); }

public slots:
    void slot_onUploadSuccess(const QString &provider);
    void slot_onWindowCloseRequested();
    void slot_onRequestCenterWindow(const QString &type);
    void reload();

protected:
    void initContentLayout(QFrame *frame) override;
    void beforeClose() override {}
    // Makes the page's bridge anew on the web view.
    virtual void initViewResetWebadapter();
    void timerEvent(QTimerEvent *event) override;

private:
    void buildAndShow();

    QString m_provider;
    QString m_url;
    bool m_hintOnly = false;
    QLabel *m_hint = nullptr;
    QWebView *m_webView = nullptr;
    std::shared_ptr<QRCodeWebadapter> m_webAdapter;
    QPointer<QWidget> m_contentFrame;
};
