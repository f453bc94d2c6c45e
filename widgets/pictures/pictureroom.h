#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QUrl;

// Whose pictures these are, as far as the client can tell: the view that
// asked (its page's network manager, one for each guarded page, or the
// window of a picture of ours) and the host that serves them, whatever its
// port; or, where the view's page told whose picture an address is, the
// view and that member. Room and programs are shared out by source, so that
// one source's stream of pictures never holds another's. Where no page tells
// the member, the pictures of every member who names the same host are one
// source.
class PictureSource
{
public:
    PictureSource() = default;
    static PictureSource of(const QObject *view, const QUrl &url);
    // A member's pictures in a view whose page names the member.
    static PictureSource ofMember(const QObject *view, const QString &member);
    // The pictures of every object of one window (a deck's thumbnails, its
    // viewer): the window of the object's nearest widget, else its topmost
    // owner.
    static PictureSource ofWindow(const QObject *object);

    const QString &key() const { return m_key; }
    // The view (or window) whose pictures these are.
    const QString &view() const { return m_view; }
    // What the view's pictures hold of the room together, at most; 0: no
    // share of its own (each source's share only).
    qint64 viewShare() const { return m_viewShare; }
    PictureSource withViewShare(qint64 share) const;
    // Whether the view's page named the member.
    bool isMember() const { return m_member; }

private:
    PictureSource(const QString &view, const QString &key, bool member)
        : m_key(key)
        , m_view(view)
        , m_member(member)
    {}

    QString m_key;
    QString m_view;
    qint64 m_viewShare = 0;
    bool m_member = false;
};

// Who is next among sources that wait: the one served longest ago, a source
// never served (or forgotten since) first of all.
class PictureTurns
{
public:
    void served(const QString &source);
    // Whether a's turn comes before b's.
    bool before(const QString &a, const QString &b) const;
    // A source that holds and waits for nothing any more leaves no trace.
    void forget(const QString &source);

private:
    quint64 lastServed(const QString &source) const;

    std::map<QString, quint64> m_lastServed;
    quint64 m_count = 0;
};

// One room of bytes for the pictures of every guarded view on their way:
// pictures still coming (growing as their bytes come, never at a length
// only announced) and whole pictures waiting for the picture program. A
// picture that finds no room waits for it (its reply stops reading the
// network) and is refused only past waitBoundMs() (on the Clock). Room that
// comes free goes to the waiting source served longest ago among those it
// fits: a claim that does not fit holds back no smaller one.
//
// Three rules hold at every moment, whatever the order of arrivals: one
// source holds at most sourceShare of the room, and the sources of a view
// with a share of its own (the chat, MembersShare) at most that together,
// so that others always find some; and claims never wait on each other for
// ever. Claims grow as their bytes come, so those of one share (a source's,
// a view's, or the whole room) could hold all of it between them while
// each waits for more, and none would ever be whole; going past the share
// would break the first two rules, and a claim cannot hand back bytes its
// picture already holds. So each claim tells what it will hold once whole,
// at most (its announced length, else the bound on a picture's bytes), and
// a claim grows only where, after it, the claims not yet whole could still
// each become whole one after another, every share they hold of giving
// them what the claims before them leave (a whole picture gives back all
// it holds once the program is done with it); else it waits, its network
// stopped, for one of them to be whole first. A picture whose length no
// server announced counts as large as any may be. Should claims still
// hold all of a share between them waiting for more (a claim asked for
// more than it told, or more than a share on its own), the latest of them
// to come (of the source that holds most of that share) ends at once,
// giving back all it holds, and the others go on.
//
// Within a view's share, one source never keeps another's picture out for
// long: a claim kept waiting YieldAfterMs on its view's share ends the
// latest claim still with its picture (not yet at the program's queue) of
// the source that holds most of the share, where that source holds more
// than the waiting claim's own would once it is whole; so a member's one
// large slow picture, which the speed floor lets hold the chat's half for
// minutes, leaves a classmate room for a photo, and the member whose
// pictures hold less is never the one that loses one.
// GUI thread only.
class PictureRoom final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 Bytes = 64 * 1024 * 1024;
    // Above picturebounds::MaximumBytes, so that any one picture fits.
    static constexpr qint64 SourceShare = Bytes * 3 / 4;
    // What the pictures of a view that shows members' lines hold together:
    // any one picture fits, and one that does leaves room for any other
    // view's.
    static constexpr qint64 MembersShare = Bytes / 2;
    static constexpr qint64 WaitBoundMs = 30000;
    // WaitBoundMs as this run holds a claim to it: scaled as a picture's
    // time at the program is (picturebudget.h), so that a wait for room
    // stays longer than the picture that holds it.
    static qint64 waitBoundMs();
    // How long a claim waits on its view's share before the source holding
    // most of it yields (see above): a fixed time of the people waiting,
    // whatever the machine, within half the wait bound.
    static constexpr qint64 YieldAfterMs = 2000;
    static qint64 yieldAfterMs();

    class Claim;
    using Given = std::function<void()>;
    using Refused = std::function<void(const QString &reason)>;

    static PictureRoom &instance();

    explicit PictureRoom(qint64 bytes = Bytes, qint64 sourceShare = SourceShare, QObject *parent = nullptr);
    ~PictureRoom() override;

    // A picture's place in the room, holding nothing yet. given and refused
    // are called from the event loop, never inside a call of the claim's:
    // given once room asked for and not had at once is held; refused once a
    // claim waited past waitBoundMs() (it then holds what it held before the
    // ask), or was ended so that the others of its share go on (it then
    // holds nothing and is given no more).
    std::unique_ptr<Claim> claim(const PictureSource &source, Given given, Refused refused);

    qint64 bytes() const { return m_bytes; }
    qint64 held() const { return m_held; }
    qint64 heldBy(const PictureSource &source) const;
    qint64 heldByView(const QString &view) const;
    // Claims waiting for room.
    int waiting() const { return int(m_waiting.size()); }

private:
    // A limit claims hold room within: the whole room, a view's share or a
    // source's share.
    struct Share
    {
        enum class Kind { Source, View, Room } kind;
        QString key;
    };

    void ask(Claim *claim);
    void drop(Claim *claim);
    void giveBack(Claim *claim, qint64 bytes);
    // The waiting claim whose turn it is among those room is free for; null
    // where none fits now.
    Claim *next() const;
    // Room for what the claim asks, and none of the claims not yet whole
    // left without a way to become whole.
    bool fits(const Claim *claim) const;
    // Whether every claim not yet whole could still become whole, one after
    // another, with claim holding more bytes more.
    bool mayAllBeWhole(const Claim *claim, qint64 more) const;
    void take(Claim *claim);
    // Gives room to every waiting claim that fits, in turn, and ends the
    // claims that would wait on each other for ever; tells each but asking,
    // whose ask returns whether it holds.
    void grant(const Claim *asking = nullptr);
    // Once no waiting claim fits: the claim to end so that the others of a
    // share go on, where every byte of the share is held by claims that
    // wait on such shares; null where room held otherwise will come free.
    // share tells which.
    Claim *stuckClaim(Share &share) const;
    bool within(const Claim *claim, const Share &share) const;
    bool blockedBy(const Claim *claim, const Share &share) const;
    qint64 heldIn(const Share &share) const;
    qint64 limitOf(const Share &share, const Claim *claim) const;
    // Once a claim waited yieldAfterMs() on its view's share: the latest
    // claim, still with its picture, of the source holding most of that
    // share, where that source holds more than the waiting claim's would
    // once it is whole; null where none.
    Claim *yieldingClaim() const;
    // Which share keeps a waiting claim waiting, the narrowest first: the
    // room where none of the shares is full (the claim waits for others to
    // become whole).
    Share fullShare(const Claim *claim) const;
    QString describe(const Share &share, const Claim *claim) const;
    // Gives back all a waiting claim holds and tells it so from the event
    // loop; yielded: for a claim of another source kept waiting, else so
    // that claims that wait on each other go on.
    void end(Claim *claim, const Share &share, bool yielded = false);
    void refuseLater(Claim *claim, const QString &reason);
    void scheduleGrant();
    void refuseExpired();

    qint64 m_bytes;
    qint64 m_sourceShare;
    qint64 m_held = 0;
    std::map<QString, qint64> m_heldBy;
    std::map<QString, qint64> m_heldByView;
    // In the order they asked.
    std::vector<Claim *> m_waiting;
    // Every claim of the room, in the order they came.
    std::vector<Claim *> m_claimsMade;
    PictureTurns m_turns;
    QTimer m_expiry;
    bool m_grantScheduled = false;
    // Claims made so far: the next one's number.
    quint64 m_claims = 0;
};

// The bytes one picture holds in the room; given back when it goes.
class PictureRoom::Claim final : public QObject
{
public:
    ~Claim() override;

    // Asks to hold bytes in all, of whole at most once the picture is whole
    // (0: bytes, the picture is whole). True where they are held now; else
    // the claim waits for room in its source's turn (given or refused
    // follow), or was ended. Less than it holds gives the rest back (a
    // picture shorter than it announced).
    bool hold(qint64 bytes, qint64 whole = 0);
    qint64 held() const { return m_held; }
    bool isWaiting() const { return m_wanted > m_held; }
    const PictureSource &source() const { return m_source; }
    // Calls neither given nor refused any more: what holds the claim now
    // asks for no more room.
    void settle();

private:
    friend class PictureRoom;
    Claim(PictureRoom *room, quint64 serial, const PictureSource &source, Given given, Refused refused);

    QPointer<PictureRoom> m_room;
    PictureSource m_source;
    Given m_given;
    Refused m_refused;
    // The order claims came in: a later one has a greater number.
    quint64 m_serial;
    // Its source's and its view's shares, as the room tells them apart.
    QString m_sourceShareKey;
    QString m_viewShareKey;
    qint64 m_held = 0;
    qint64 m_wanted = 0;
    // What it holds once whole, at most.
    qint64 m_whole = 0;
    qint64 m_askedMs = 0;
    // Ended so that others of its share go on: holds nothing, asks no more.
    bool m_ended = false;
};
