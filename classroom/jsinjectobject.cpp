#include "classroom/jsinjectobject.h"

#include "widgets/bridgeorigin.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

JSInjectObject::JSInjectObject(const QString &jsName, QObject *parent)
    : QObject(parent)
    , m_jsName(jsName)
{}

JSInjectObject::~JSInjectObject() = default;

void JSInjectObject::attachToWebView(QWebView *view)
{
    if (!view) {
        return;
    }
    if (m_view) {
        disconnect(m_view->page()->mainFrame(), nullptr, this, nullptr);
    }
    m_view = view;
    connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &JSInjectObject::publish);
    publish();
}

void JSInjectObject::publish()
{
    // Only a page of the client's own origins sees the object.
    if (m_view && bridgeorigin::admits(m_view->page()->mainFrame())) {
        // The page never takes ownership: the window that made the object keeps it.
        m_view->page()->mainFrame()->addToJavaScriptWindowObject(m_jsName, this, QWebFrame::QtOwnership);
    }
}
