/*
 * Ties this object to the main frame of one web view and offers it to the page's script each time
 * that frame clears its window object. Attaching drops the old connection first; injecting and
 * detaching do nothing once the weak view pointer is null.
 */
#include "widgets/jsinjectobject.h"

#include "widgets/bridgeorigin.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

JSInjectObject::JSInjectObject(QObject *parent)
    : QObject(parent)
{}

JSInjectObject::~JSInjectObject()
{
    detach();
}

void JSInjectObject::attachToWebView(QWebView *view)
{
    // Must run before m_webView changes, since detach() finds the old frame through it.
    detach();
    m_webView = view;
    if (view) {
        connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
                &JSInjectObject::injectJavaScriptWindowObject);
    }
}

QWebView *JSInjectObject::webView() const
{
    return m_webView.data();
}

void JSInjectObject::injectJavaScriptWindowObject()
{
    if (!m_webView) {
        return;
    }
    QWebFrame *frame = m_webView->page()->mainFrame();
    // Checked at every clearing, because the frame may hold another page by then.
    if (bridgeorigin::admits(frame)) {
        // The script never deletes the object: its owner does.
        frame->addToJavaScriptWindowObject(jsObjectName(), this, QWebFrame::QtOwnership);
    }
}

void JSInjectObject::detach()
{
    // A view destroyed first has taken its frame's connections with it.
    if (m_webView) {
        disconnect(m_webView->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
                   &JSInjectObject::injectJavaScriptWindowObject);
    }
}
