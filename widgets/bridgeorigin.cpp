/*
 * Reduces addresses to origin strings and keeps the admitted ones in a dynamic property of the
 * page. admit() adds to that list and admits() looks up the frame's current address in it. Both go
 * through originOf(), so their strings are comparable.
 */
#include "widgets/bridgeorigin.h"

#include <QStringList>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>

namespace {

const char AdmittedProperty[] = "lumoraBridgeOrigins";

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        return 80;
    }
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        return 443;
    }
    return -1;
}

} // namespace

namespace bridgeorigin {

QString originOf(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid()) {
        return QString();
    }
    const QString scheme = url.scheme().toLower();
    if (url.host().isEmpty()) {
        // file: addresses share one origin per file here: a local page may
        // not reach the bridge of another local page by navigating.
        return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    }
    // Lower case and a filled-in port let equal origins compare as equal strings: an https address
    // without a port and one naming 443 both end in :443.
    return QStringLiteral("%1://%2:%3")
        .arg(scheme, url.host().toLower(), QString::number(url.port(defaultPort(scheme))));
}

void admit(QWebPage *page, const QUrl &url)
{
    const QString origin = originOf(url);
    if (!page || origin.isEmpty()) {
        return;
    }
    QStringList admitted = page->property(AdmittedProperty).toStringList();
    if (!admitted.contains(origin)) {
        admitted.append(origin);
        page->setProperty(AdmittedProperty, admitted);
    }
}

// Judged from the address at the time of the call, so an earlier answer does not hold after a
// navigation; a subframe is refused even on an admitted origin.
bool admits(const QWebFrame *frame)
{
    if (!frame || !frame->page() || frame != frame->page()->mainFrame()) {
        return false;
    }
    const QString origin = originOf(frame->url());
    return !origin.isEmpty() && frame->page()->property(AdmittedProperty).toStringList().contains(origin);
}

} // namespace bridgeorigin
