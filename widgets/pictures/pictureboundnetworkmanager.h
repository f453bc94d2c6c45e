#pragma once

#include "widgets/pictures/boundedpicturereply.h"
#include "widgets/pictures/picturerefusal.h"

#include <QNetworkAccessManager>
#include <QString>

#include <functional>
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
    ~PictureBoundNetworkManager() override;

    // The address the page asked for, of a reply that came to it through
    // redirections (the reply's own otherwise): what the page knows the
    // picture by.
    static QUrl pageAddress(const QNetworkReply &reply);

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
    // (PictureSource::ofMember), of which at most MemberPictures are on
    // their way at once. The member goes with the picture through every
    // redirection: the target of one of the member's pictures is the
    // member's too, and takes the place of the picture that led there
    // until it ends itself. Beyond those on their way, the member's
    // pictures wait, in the order the page asked for them, holding no
    // request to any host, no room and no program, up to MemberWaiting;
    // one beyond those is refused at once (PictureRefusal::TooMany). Only
    // in a members view.
    //
    // An address of any length is kept by a digest of it. Each member's
    // last MemberAddresses addresses are kept, of the last MemberAddresses
    // members told: one member's lines never make the view forget
    // another's. A web address told and forgotten before the page asked
    // for it (a member's burst of lines beyond those kept) is not free
    // when it comes: until as many such came as were forgotten, a web
    // address of no member known is one of a pool of unknown members,
    // bounded as one member is.
    void setPictureMember(const QString &address, const QString &member);
    static constexpr int MemberPictures = 4;
    static constexpr int MemberWaiting = 24;
    static constexpr int MemberAddresses = 256;
    // The web engine keeps at most EngineRequestsPerHost requests to one
    // host on their way, for all its pages together, and queues the others
    // behind them, unasked; and the network asks one server over at most
    // six connections of a manager, each picture on one, queuing the rest.
    // Members' pictures of one host in the view so stay below both: at
    // most HostPictures on their way and HostWaiting waiting, all members
    // together, so that a classmate's or the teacher's picture from a host
    // they share is asked for at once. Where the host's figure is reached,
    // a member's picture takes the place of the latest (on its way, or
    // waiting) of the member with most there, where that member has two or
    // more beyond this one's member; that picture is refused as one of too
    // many. Else it waits its turn (waiting pictures start in turn, the
    // member with fewest on their way to the host first).
    static constexpr int EngineRequestsPerHost = 36;
    static constexpr int HostPictures = 5;
    static constexpr int HostWaiting = 24;
    // How long the target of a member's redirection keeps its place for the
    // page to ask for it (which it does from the event loop once the
    // redirection ended); a target never asked for frees it then.
    static constexpr int RedirectionKeptMs = 5000;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    struct Members;
    struct Redirected;
    class Place;

    // The member whose picture the address is (the pool of unknown members
    // where a forgotten address may be it); empty where none is known.
    QString memberOf(const QUrl &url);
    void rememberMember(const QUrl &url, const QString &member);
    // Forgets the member's oldest address, or the least recently told
    // member's.
    void forgetOldest(const QString &member);
    // Where the engine is to have the member's picture from createRequest:
    // started now, waiting, or refused (null).
    QNetworkReply *placeMembers(const QNetworkRequest &request, Operation operation, const QString &member,
                                const std::function<BoundedPictureReply *(BoundedPictureReply *)> &configured);
    PictureSource sourceOf(const QUrl &url, const QString &member) const;
    // Keeps the place (of the member's picture; none for others') until the
    // reply ends, or, where it ends in a redirection, hands it, the member
    // and the address the page asked for to the request of its target.
    // Returns where the reply keeps the place.
    std::weak_ptr<std::shared_ptr<Place>> follow(BoundedPictureReply *reply, const QString &member,
                                                 std::shared_ptr<Place> place);
    // What a redirection to url left; empty where none waits.
    Redirected takeRedirected(const QUrl &url);
    // Starts waiting pictures, in turn, while places are free for them.
    void startWaiting();
    void start(BoundedPictureReply *reply, const QString &member);

    QByteArray m_pagePolicy;
    BoundedPictureReply::PictureKeeper m_keeper;
    bool m_membersView = false;
    struct Told
    {
        QString member;
        // The page asked for it since.
        bool asked = false;
    };
    // By the digest of the address.
    std::map<QByteArray, Told> m_members;
    // Each member's addresses, oldest first; the members, least recently
    // told first.
    std::map<QString, std::list<QByteArray>> m_addressesOf;
    std::list<QString> m_memberOrder;
    // Addresses forgotten before the page asked for them, not yet come.
    int m_forgotten = 0;
    // Shared with the replies and their places, which the base class's
    // destructor deletes after this one's body ran.
    std::shared_ptr<Members> m_state;
};
