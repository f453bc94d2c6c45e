#include "widgets/pictures/pictureboundnetworkmanager.h"

#include "widgets/pictures/boundedpicturereply.h"
#include "widgets/pictures/inlinepicturerewriter.h"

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

QNetworkReply *PictureBoundNetworkManager::createRequest(Operation operation, const QNetworkRequest &original,
                                                         QIODevice *outgoingData)
{
    QNetworkRequest request(original);
    const bool inlinePicture = request.url().scheme() == QLatin1String(InlinePictureRewriter::inlineScheme());
    if (inlinePicture) {
        // The address holds the picture: the manager's own data: handling
        // decodes it, and the reply bounds it as it would one from a server.
        // The page is told the data: address it is (what the engine would
        // have loaded unrewritten), so the picture is of no origin of its own
        // and a canvas it is drawn into stays readable by the page.
        const QByteArray address = request.url().toEncoded();
        request.setUrl(QUrl::fromEncoded("data" + address.mid(InlinePictureRewriter::inlineScheme().size())));
        operation = GetOperation;
        outgoingData = nullptr;
    }
    // A synchronous reply has ended before it is returned: the page reads it
    // at once, as a script's data, never as a picture. What answers neither a
    // GET nor a POST (a HEAD, a script's PUT) is no document or picture the
    // page shows.
    // A POST that no page sent (the client's own forms, its multipart
    // uploads, on a manager a bridge shares) answers the client, not a page:
    // its body belongs to its sender and it stays as the network made it.
    const bool pages = (operation == GetOperation || operation == PostOperation) &&
                       (operation != PostOperation || request.originatingObject()) &&
                       !request.attribute(QNetworkRequest::SynchronousRequestAttribute).toBool();
    if (pages) {
        // The network follows no redirection itself: the page is handed each
        // one (BoundedPictureReply lets only http(s) go on) and asks this
        // manager again for its target, which is then bounded as any.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    if (!pages) {
        return reply;
    }
    auto *bounded = new BoundedPictureReply(reply, this, outgoingData);
    bounded->setPagePolicy(m_pagePolicy);
    bounded->setPictureKeeper(m_keeper);
    return bounded;
}
