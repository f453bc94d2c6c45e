#pragma once

#include <QNetworkAccessManager>

class QWebPage;

// The network manager of every web view of ours that may show a picture a
// member or a server names: the page receives each GET reply through a
// BoundedPictureReply, so a picture beyond picturebounds is refused before
// the web engine can decode it. Other requests pass unchanged. GUI thread
// only.
class PictureBoundNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit PictureBoundNetworkManager(QObject *parent = nullptr);

    // Gives the page a manager of this kind, owned by the page, unless it
    // has one already. Before the page's first load: a page's manager cannot
    // change once it was used.
    static void guard(QWebPage *page);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;
};
