#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QWebView;
class WebOnlineTest;

// The answer page of an online test in the 1-to-N and small class: a
// frameless modal dialog over the main window holding a web view. A
// top-level window that is deleted with the board's WebOnlineTest; the board
// keeps a guarded pointer. GUI thread only.
class WebOnlineTestDialog : public QDialog
{
    Q_OBJECT

public:
    // No parent widget: the dialog is a top-level window, deleted (later)
    // when onlineTest is.
    explicit WebOnlineTestDialog(WebOnlineTest *onlineTest);
    ~WebOnlineTestDialog() override;

    // Loads only http and https addresses; anything else is logged and
    // refused (false).
    bool loadUrl(const QString &url);
    QUrl url() const { return m_url; }
    void onStartTest(int testId);
    int testId() const { return m_testId; }
    // The teacher ended the test; the page is told why and the dialog closes.
    void onStopTest(const QString &reason);
    QString stopReason() const { return m_stopReason; }
    // Shows the dialog modally; returns when it closes.
    void showModal();
    // Null until the first load.
    QWebView *webView() const { return m_view; }

signals:
    void signal_close();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWebView *m_view = nullptr;
    QUrl m_url;
    int m_testId = -1;
    QString m_stopReason;
};

// The large class's answer strip: a frameless pop-up at the bottom of the
// teacher's video holding a web view. GUI thread only.
class WebOnlineTestPopup : public QWidget
{
    Q_OBJECT

public:
    WebOnlineTestPopup(WebOnlineTest *onlineTest, QWidget *parent);
    ~WebOnlineTestPopup() override;

    // http and https only, as for the dialog.
    bool loadUrl(const QString &url);
    QUrl url() const { return m_url; }
    void showPopup();
    QWebView *webView() const { return m_view; }

signals:
    void signal_close();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<WebOnlineTest> m_onlineTest;
    QWebView *m_view = nullptr;
    QUrl m_url;
};
