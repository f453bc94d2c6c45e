#pragma once

#include <QWebPage>

class QWebView;

// The page of every web view of ours that shows pages or pictures a member
// or a server names. Its network manager bounds every picture the page is
// handed (PictureBoundNetworkManager). What the page's own script makes at
// run time (a canvas's data: address, a blob: worker or picture) is the
// page's, as trusted as the page itself, and the engine takes it as in any
// view. What a member names reaches a page through our code only as the
// member-string rewriting leaves it (memberstrings). No frame of the page
// navigates to a data:, blob: or filesystem: address: the engine would make
// a document of bytes no network manager saw (a member's link to a data:
// picture in a chat line, for instance), and no page of ours shows one; nor
// to an inline picture's address, which is a picture, not a document.
class GuardedWebPage : public QWebPage
{
    Q_OBJECT

public:
    explicit GuardedWebPage(QObject *parent = nullptr);

    // Gives the view a page of this kind (owned by the view) unless it has
    // one; before its first load and before anything connects to its page.
    static GuardedWebPage *guard(QWebView *view);

    // For a view whose pages show other members' lines (the chat): a picture
    // of its documents may come only from http:, https:, qrc: and file:
    // addresses and inline pictures (a content policy on every document's
    // reply, its img-src and object-src), each through the bound; a data: or
    // blob: picture that a page's script makes, however it spells the
    // scheme, is refused by the engine before it decodes a byte. Such a page
    // makes no picture of its own at run time (a canvas's copy shown as a
    // picture, a preview of a file read in the page): it shows pictures by
    // address only. Before the first load.
    void limitPictureSources();
    // For a view whose pages show pictures members post (the chat): its
    // pictures together hold at most a share of the room for pictures on
    // their way, whatever one member's server does; its page may name whose
    // picture an address is (setPictureMember). Before the first load.
    void showMembersPictures();
    // The page's word that the picture it is about to show at address is
    // member's: the member's pictures are a source of their own, of which a
    // few at most are on their way at once (see
    // PictureBoundNetworkManager::setPictureMember). Nothing outside a
    // members' view.
    void setPictureMember(const QString &address, const QString &member);

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) override;
};
