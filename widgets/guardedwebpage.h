#pragma once

#include <QWebPage>

class QWebView;

// The page of every web view of ours that shows pages or pictures a member
// or a server names. Its network manager bounds every picture the page is
// handed (PictureBoundNetworkManager); what never passes a network manager
// is closed here: no frame of it navigates to a data:, blob: or filesystem:
// address (the engine would decode a picture there unasked), and each
// picture the engine refused by the views' content security policy (a data:
// or blob: picture that a script made) leaves one log line.
class GuardedWebPage : public QWebPage
{
    Q_OBJECT

public:
    explicit GuardedWebPage(QObject *parent = nullptr);

    // Gives the view a page of this kind (owned by the view) unless it has
    // one; before its first load and before anything connects to its page.
    static GuardedWebPage *guard(QWebView *view);

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) override;
    void javaScriptConsoleMessage(const QString &message, int lineNumber, const QString &sourceID) override;
};
