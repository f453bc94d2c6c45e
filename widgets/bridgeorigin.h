#pragma once

#include <QString>
#include <QUrl>

class QWebFrame;
class QWebPage;

// Which documents of a web page may see the client's JavaScript bridges: a
// main frame whose origin (scheme, host and port) is that of an address the
// client itself loaded into that page, or of the backup of such an address. A
// page that navigates or is redirected elsewhere gets no bridge there. The
// admitted origins belong to the page (they go with it). GUI thread only.
namespace bridgeorigin {

// "scheme://host:port" with the scheme's default port filled in; for an
// address without a host (about:, data:) the address without query and
// fragment. Empty for an empty or invalid address.
QString originOf(const QUrl &url);

// Admits the origin of an address the client loads into the page.
void admit(QWebPage *page, const QUrl &url);

// Whether the frame may carry a bridge now: it is its page's main frame and
// shows a document of an admitted origin.
bool admits(const QWebFrame *frame);

} // namespace bridgeorigin
