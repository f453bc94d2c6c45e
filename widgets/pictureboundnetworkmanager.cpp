#include "widgets/pictureboundnetworkmanager.h"

#include "widgets/boundedpicturereply.h"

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

QNetworkReply *PictureBoundNetworkManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                         QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // A synchronous reply has ended before it is returned: the page reads it
    // at once, as a script's data, never as a picture.
    if (operation != GetOperation || request.attribute(QNetworkRequest::SynchronousRequestAttribute).toBool()) {
        return reply;
    }
    return new BoundedPictureReply(reply, this);
}
