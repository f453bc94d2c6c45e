#pragma once

#include <QObject>
#include <QPointer>

class QWebView;

// The base of the objects a channel page can call and the client uses to call
// that page: it knows the page's view and whether the channel is logged in.
class CommunicatorBase : public QObject
{
    Q_OBJECT

public:
    explicit CommunicatorBase(QObject *parent = nullptr);

    void setView(QWebView *view);
    QWebView *webView() const;
    // Stores the state and tells onPageReady only when it changed.
    void setLoginState(bool login);
    bool isLogin() const { return login; }

public slots:
    // Publishes the communicator into the page; nothing in the base.
    virtual void injectJavaScriptObjects();
    // Forgets the login.
    virtual void reset();
    // The login state changed; nothing in the base.
    virtual void onPageReady(bool login);

protected:
    QPointer<QWebView> view;
    bool login = false;
};
