/*
 * A web page that turns down navigation to content the engine makes itself and gives refused
 * pictures of that sort a log line of their own. Both overrides decide by isEngineMadeAddress and
 * log through shortened; whatever they do not claim goes on to QWebPage.
 */
#include "widgets/guardedwebpage.h"

#include "widgets/pictureboundnetworkmanager.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebView>

namespace {

// Addresses whose content the engine makes itself, never asking a network
// manager.
bool isEngineMadeAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem");
}

QString shortened(const QString &address)
{
    // A data: address can carry a whole picture. One of 5000 characters is logged as its first 160
    // and "... (5000 characters)".
    const int shown = 160;
    return address.size() <= shown ? address
                                   : address.left(shown) + QStringLiteral("... (%1 characters)").arg(address.size());
}

} // namespace

GuardedWebPage::GuardedWebPage(QObject *parent)
    : QWebPage(parent)
{
    PictureBoundNetworkManager::guard(this);
}

GuardedWebPage *GuardedWebPage::guard(QWebView *view)
{
    // A view that already has such a page keeps it, so calling this again changes nothing.
    if (auto *page = qobject_cast<GuardedWebPage *>(view->page())) {
        return page;
    }
    auto *page = new GuardedWebPage(view);
    // This replaces the view's earlier page, so connections made to that page do not carry over to
    // the new one.
    view->setPage(page);
    return page;
}

bool GuardedWebPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type)
{
    if (isEngineMadeAddress(request.url())) {
        qInfo().noquote() << QStringLiteral("GuardedWebPage::acceptNavigationRequest: a frame may not show %1")
                                 .arg(shortened(request.url().toString()));
        // Returning false cancels the navigation, and the frame keeps what it was showing.
        return false;
    }
    return QWebPage::acceptNavigationRequest(frame, request, type);
}

void GuardedWebPage::javaScriptConsoleMessage(const QString &message, int lineNumber, const QString &sourceID)
{
    // The engine's words for a load the policy refused: "Refused to load the
    // image '<address>' because it violates the following Content Security
    // Policy directive: ...", and the same of a frame or a plug-in's data.
    static const QRegularExpression refusal(
        QStringLiteral("^Refused to load (?:the image|frame|plugin data from) '(.*)' because it violates the "
                       "following Content Security Policy directive"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = refusal.match(message);
    // The scheme stands at the front, so the first 32 characters are enough and a long address is
    // not parsed in full. A refused http: picture fails this test and is passed on as an ordinary
    // console message.
    if (match.hasMatch() && isEngineMadeAddress(QUrl(match.captured(1).left(32)))) {
        qInfo().noquote() << QStringLiteral("GuardedWebPage::refuse: a picture the page made itself, which its "
                                            "view does not take: %1")
                                 .arg(shortened(match.captured(1)));
        return;
    }
    QWebPage::javaScriptConsoleMessage(message, lineNumber, sourceID);
}
