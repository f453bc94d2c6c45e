/*
 * Gives a web view a page whose network manager bounds pictures, and refuses navigations to
 * addresses that carry their content themselves. guard() swaps the page in and the constructor
 * sets up the manager; the later setters fetch that manager again and pass their settings to it,
 * doing nothing when it is of another class. acceptNavigationRequest() works apart from the
 * manager, on the address alone.
 */
#include "widgets/pictures/guardedwebpage.h"

#include "widgets/pictures/inlinepicturerewriter.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"
#include "widgets/pictures/picturequeue.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QWebView>

namespace {

// Addresses no frame shows: those whose content the engine makes itself,
// never asking a network manager, and inline pictures, which are pictures
// (a member's data: link moved there is not a document either).
bool isFrameRefused(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
           scheme == QLatin1String("filesystem") || scheme == QLatin1String(InlinePictureRewriter::inlineScheme());
}

QString shortened(const QString &address)
{
    const int shown = 160;
    // An address of 200 characters becomes its first 160 and "... (200 characters)", so a whole
    // picture in a data: address does not flood the log.
    return address.size() <= shown ? address
                                   : address.left(shown) + QStringLiteral("... (%1 characters)").arg(address.size());
}

} // namespace

GuardedWebPage::GuardedWebPage(QObject *parent)
    : QWebPage(parent)
{
    PictureBoundNetworkManager::guard(this);
    // A page's pictures come within moments of its start: a program warms
    // up meanwhile.
    connect(this, &QWebPage::loadStarted, this, [] { PictureQueue::instance().expectPictures(); });
}

GuardedWebPage *GuardedWebPage::guard(QWebView *view)
{
    // A second call returns the page already there, with the settings made on it.
    if (auto *page = qobject_cast<GuardedWebPage *>(view->page())) {
        return page;
    }
    auto *page = new GuardedWebPage(view);
    // setPage() deletes the replaced page if it is the view's child, and connections to it go too.
    view->setPage(page);
    return page;
}

void GuardedWebPage::limitPictureSources()
{
    auto *manager = qobject_cast<PictureBoundNetworkManager *>(networkAccessManager());
    if (!manager) {
        return;
    }
    // The policy is a list of what is allowed: data: and blob: are refused by being absent.
    // inlineScheme() comes without its colon, hence the one added.
    const QByteArray sources = "http: https: qrc: file: " + InlinePictureRewriter::inlineScheme() + ":";
    manager->setPagePolicy("img-src " + sources + "; object-src " + sources);
}

void GuardedWebPage::showMembersPictures()
{
    if (auto *manager = qobject_cast<PictureBoundNetworkManager *>(networkAccessManager())) {
        manager->setMembersView(true);
    }
}

void GuardedWebPage::setPictureMember(const QString &address, const QString &member)
{
    if (auto *manager = qobject_cast<PictureBoundNetworkManager *>(networkAccessManager())) {
        manager->setPictureMember(address, member);
    }
}

bool GuardedWebPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type)
{
    if (isFrameRefused(request.url())) {
        qInfo().noquote() << QStringLiteral("GuardedWebPage::acceptNavigationRequest: a frame may not show %1")
                                 .arg(shortened(request.url().toString()));
        return false;
    }
    // The base class decides the rest, so link delegation keeps working.
    return QWebPage::acceptNavigationRequest(frame, request, type);
}
