/*
 * Hands a picture's URL to a web view created together with the adapter. The view is tracked
 * through a guarded pointer, because a parent widget may destroy it first; each use therefore
 * checks it again.
 */
#include "documents/model/webimageadapter.h"
#include "widgets/pictures/guardedwebpage.h"


#include <QUrl>
#include <QWebView>

WebImageAdapter::WebImageAdapter(const QString &docId, QWidget *container)
    : SlideAdapter(docId, container)
    , m_view(new QWebView)
{
    GuardedWebPage::guard(m_view);
}

WebImageAdapter::~WebImageAdapter()
{
    // A null pointer means the view's parent has already deleted it, and a view with a parent is
    // left to that parent.
    if (m_view && !m_view->parent()) {
        delete m_view;
    }
}

bool WebImageAdapter::openPresentation(const QString &url)
{
    if (m_view) {
        m_view->load(QUrl(url, QUrl::TolerantMode));
    }
    return true;
}

QWidget *WebImageAdapter::view()
{
    return m_view.data();
}

void WebImageAdapter::activate()
{
    if (m_view) {
        m_view->show();
    }
}

void WebImageAdapter::deactivate()
{
    if (m_view) {
        m_view->hide();
    }
}

int WebImageAdapter::docType()
{
    return 6;
}
