#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWebView;

// The base of objects published into an embedded web page's JavaScript under
// a fixed name (window.<jsObjectName()>), again on every load of the page.
// Attaching does not publish at once: the object appears when the view's main
// frame next clears its window object, so a subclass attaches before it
// loads the page. Only a page of the client's own origins sees the object.
// Made without a parent by its owner; the view is not owned and may die
// first. GUI thread only.
class JSInjectObject : public QObject
{
    Q_OBJECT

public:
    explicit JSInjectObject(QObject *parent = nullptr);
    ~JSInjectObject() override;

    // Follows the view's loads from now on, and leaves the view attached
    // before; null only detaches. Subclasses call the base and then connect
    // their own data signals.
    virtual void attachToWebView(QWebView *view);
    // The name the page's JavaScript sees the object under.
    virtual QString jsObjectName() const = 0;

    QWebView *webView() const;

public slots:
    // Runs through the main frame's javaScriptWindowObjectCleared() only.
    virtual void injectJavaScriptWindowObject();

private:
    void detach();

    QPointer<QWebView> m_webView;
};
