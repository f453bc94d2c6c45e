/*
 * Overrides the script dialog hooks without calling the base, so page scripts continue at once; a
 * prompt's result string stays untouched.
 */
#include "documents/web/webpptpage.h"

WebPPTPage::WebPPTPage(QObject *parent)
    : GuardedWebPage(parent)
{}

void WebPPTPage::javaScriptAlert(QWebFrame *, const QString &) {}

bool WebPPTPage::javaScriptConfirm(QWebFrame *, const QString &)
{
    return true;
}

bool WebPPTPage::javaScriptPrompt(QWebFrame *, const QString &, const QString &, QString *)
{
    return true;
}
