#include "app/pagevisibility.h"

#include <QEvent>
#include <QWebPage>
#include <QWebView>

PageVisibility::PageVisibility(QWebView *view)
    : QObject(view)
    , m_view(view)
{
    view->installEventFilter(this);
}

bool PageVisibility::eventFilter(QObject *watched, QEvent *event)
{
    // A view hidden with its window or its stack page hears the hide as well.
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const QWebPage::VisibilityState state =
            event->type() == QEvent::Show ? QWebPage::VisibilityStateVisible : QWebPage::VisibilityStateHidden;
        if (m_view->page()->visibilityState() != state) {
            m_view->page()->setVisibilityState(state);
        }
    }
    return QObject::eventFilter(watched, event);
}
