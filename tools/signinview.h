#pragma once

#include <QFrame>
#include <QPointer>

class QWebView;

// The large-class sign-in page the teacher opens over the main window: a
// frameless tool window holding one web view. It closes itself when the
// class end or the board's reset asks the sign-in view to close. GUI thread
// only; owned by its parent, deleted when closed.
class SignInView : public QFrame
{
    Q_OBJECT

public:
    explicit SignInView(QWidget *parent = nullptr);
    ~SignInView() override;

    // Builds the view once at the fixed size; a second call does nothing.
    void setup(const QSize &size);
    // Loads the page into the view (set up first).
    void openUrl(const QString &url);
    // The sign-in time in minutes the page is opened with; 10 unless set.
    int duration() const { return m_duration > 0 ? m_duration : 10; }

    QWebView *webView() const;

private:
    QPointer<QWebView> m_webView;
    int m_duration = 0;
};
