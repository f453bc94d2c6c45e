#pragma once

#include "widgets/pictures/boundedpicturereply.h"

#include <QNetworkAccessManager>
#include <QString>

#include <list>
#include <map>
#include <memory>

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

    // For a view whose pages show pictures members name (the chat): its
    // pictures together hold at most PictureRoom::MembersShare of the room.
    void setMembersView(bool members) { m_membersView = members; }
    // The page's word that the picture at address, which it is about to
    // show, is member's (its server's sender, never what a line claims):
    // the member's pictures in this view are then a source of their own
    // (PictureSource::ofMember), and one beyond MemberPictures on their way
    // is refused at once, before it asks the network, so that a member's
    // burst holds no request of the engine's to a host others share. The
    // last MemberAddresses addresses told are kept. Only in a members view.
    void setPictureMember(const QString &address, const QString &member);
    static constexpr int MemberPictures = 4;
    static constexpr int MemberAddresses = 256;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    // The source of a picture at url, by its member where the page told it.
    PictureSource sourceOf(const QUrl &url) const;
    // Counts the reply among its member's open pictures until it ends.
    void countOpen(BoundedPictureReply *reply, const QString &source);

    QByteArray m_pagePolicy;
    BoundedPictureReply::PictureKeeper m_keeper;
    bool m_membersView = false;
    // Address (encoded) to member; oldest first in m_addressOrder.
    std::map<QByteArray, QString> m_members;
    std::list<QByteArray> m_addressOrder;
    // A member source's pictures that have not ended; shared with the
    // replies, which the base class's destructor deletes after this one's.
    std::shared_ptr<std::map<QString, int>> m_open = std::make_shared<std::map<QString, int>>();
};
