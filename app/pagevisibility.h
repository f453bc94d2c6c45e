#pragma once

#include <QObject>

class QWebView;

// Tells the page of a web view whether the view is on the screen, through the
// page's visibility state (the document's "visibilitychange"): the start page
// is hidden while a class or a replay runs and shown again after, and only so
// does it learn that it is read again. Lives as the view's child.
class PageVisibility : public QObject
{
    Q_OBJECT

public:
    explicit PageVisibility(QWebView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWebView *m_view;
};
