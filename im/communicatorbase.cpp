/*
 * Holds the page's view and the login flag: setLoginState hands a changed value on to onPageReady,
 * whereas reset clears the flag without that call.
 */
#include "communicatorbase.h"

#include <QWebView>

CommunicatorBase::CommunicatorBase(QObject *parent)
    : QObject(parent)
{}

void CommunicatorBase::setView(QWebView *newView)
{
    view = newView;
}

QWebView *CommunicatorBase::webView() const
{
    return view;
}

void CommunicatorBase::setLoginState(bool newLogin)
{
    if (login == newLogin) {
        return;
    }
    login = newLogin;
    onPageReady(newLogin);
}

void CommunicatorBase::injectJavaScriptObjects() {}

void CommunicatorBase::reset()
{
    login = false;
}

void CommunicatorBase::onPageReady(bool) {}
