#include "widgets/pictureboundnetworkmanager.h"

#include "widgets/boundedpicturereply.h"
#include "widgets/inlinepicturerewriter.h"

#include <QNetworkReply>
#include <QWebPage>

PictureBoundNetworkManager::PictureBoundNetworkManager(QObject *parent)
    : QNetworkAccessManager(parent)
{}

void PictureBoundNetworkManager::guard(QWebPage *page)
{
    if (!page || qobject_cast<PictureBoundNetworkManager *>(page->networkAccessManager())) {
        return;
    }
    page->setNetworkAccessManager(new PictureBoundNetworkManager(page));
}

const QByteArray &PictureBoundNetworkManager::contentSecurityPolicy()
{
    // Every scheme a page may take pictures, frames and plug-in data from,
    // but those whose content the engine makes itself. The inline scheme
    // stands for the data: pictures written in the page.
    static const QByteArray policy = []() -> QByteArray {
        const QByteArray sources = "'self' http: https: ftp: file: qrc: " + InlinePictureRewriter::inlineScheme() + ":";
        return "img-src " + sources + "; frame-src " + sources + " about: javascript:; child-src " + sources +
               " about: javascript:; object-src " + sources;
    }();
    return policy;
}

QNetworkReply *PictureBoundNetworkManager::createRequest(Operation operation, const QNetworkRequest &original,
                                                         QIODevice *outgoingData)
{
    QNetworkRequest request(original);
    const bool inlinePicture = request.url().scheme() == QLatin1String(InlinePictureRewriter::inlineScheme());
    if (inlinePicture) {
        // The address holds the picture: the manager's own data: handling
        // decodes it, and the reply bounds it as it would one from a server.
        const QByteArray address = request.url().toEncoded();
        request.setUrl(QUrl::fromEncoded("data" + address.mid(InlinePictureRewriter::inlineScheme().size())));
        operation = GetOperation;
        outgoingData = nullptr;
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // A synchronous reply has ended before it is returned: the page reads it
    // at once, as a script's data, never as a picture. An upload's body
    // belongs to the page, which deletes it with the reply it was given: it
    // stays with the network's own reply.
    if (operation != GetOperation || request.attribute(QNetworkRequest::SynchronousRequestAttribute).toBool()) {
        return reply;
    }
    return new BoundedPictureReply(reply, this, inlinePicture ? original.url() : QUrl());
}
