#pragma once

#include "widgets/pictures/boundedpicturereply.h"

#include <QNetworkAccessManager>

class QWebPage;

// The network manager of every web view of ours that may show a picture a
// member or a server names (see GuardedWebPage): the page receives each
// reply through a BoundedPictureReply, so a picture beyond picturebounds is
// refused before the web engine can decode it, and one larger than a screen
// reaches the page scaled down; a document answering a POST as any other.
// The pictures a page's text writes as data: addresses reach it under the
// scheme of inline pictures instead, which this manager answers from the
// address itself, bounded like any other. GUI thread only.
class PictureBoundNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit PictureBoundNetworkManager(QObject *parent = nullptr);

    // Gives the page a manager of this kind, owned by the page, unless it
    // has one already. Before the page's first load: a page's manager cannot
    // change once it was used.
    static void guard(QWebPage *page);

    // A content policy every document of the page gets, beside any its
    // server sent (empty: none); see GuardedWebPage::limitPictureSources.
    void setPagePolicy(const QByteArray &policy) { m_pagePolicy = policy; }
    // Told every picture the page receives, as its server sent it (see
    // BoundedPictureReply::setPictureKeeper).
    void setPictureKeeper(BoundedPictureReply::PictureKeeper keeper) { m_keeper = std::move(keeper); }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QByteArray m_pagePolicy;
    BoundedPictureReply::PictureKeeper m_keeper;
};
