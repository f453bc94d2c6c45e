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
// asked (its page's network manager, one for each guarded page) and the host
// that serves them, with its port. Room and programs are shared out by
// source, so that one source's stream of pictures never holds another's.
// The client cannot tell which member named a picture: in a chat view, the
// pictures of every member who names the same host are one source.
class PictureSource
{
public:
    PictureSource() = default;
    static PictureSource of(const QObject *view, const QUrl &url);

    const QString &key() const { return m_key; }

private:
    explicit PictureSource(const QString &key)
        : m_key(key)
    {}

    QString m_key;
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
// pictures still coming (at their announced length, or growing as their
// bytes come) and whole pictures waiting for the picture program. A picture
// that finds no room waits for it (its reply stops reading the network) and
// is refused only past WaitBoundMs (on the Clock). Room that comes free goes
// to the waiting source served longest ago; one source holds at most
// sourceShare of the room, so that others always find some.
// GUI thread only.
class PictureRoom final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 Bytes = 64 * 1024 * 1024;
    // Above picturebounds::MaximumBytes, so that any one picture fits.
    static constexpr qint64 SourceShare = Bytes * 3 / 4;
    static constexpr qint64 WaitBoundMs = 30000;

    class Claim;
    using Given = std::function<void()>;
    using Refused = std::function<void(const QString &reason)>;

    static PictureRoom &instance();

    explicit PictureRoom(qint64 bytes = Bytes, qint64 sourceShare = SourceShare, QObject *parent = nullptr);
    ~PictureRoom() override;

    // A picture's place in the room, holding nothing yet. given and refused
    // are called from the event loop, never inside a call of the claim's:
    // given once room asked for and not had at once is held; refused once a
    // claim waited past WaitBoundMs (it then holds what it held before the
    // ask).
    std::unique_ptr<Claim> claim(const PictureSource &source, Given given, Refused refused);

    qint64 bytes() const { return m_bytes; }
    qint64 held() const { return m_held; }
    qint64 heldBy(const PictureSource &source) const;
    // Claims waiting for room.
    int waiting() const { return int(m_waiting.size()); }

private:
    void ask(Claim *claim);
    void drop(Claim *claim);
    void giveBack(Claim *claim, qint64 bytes);
    // The waiting claim whose turn it is, where room for it is free; null
    // where none may have room now.
    Claim *next() const;
    void take(Claim *claim);
    void grant();
    void scheduleGrant();
    void refuseExpired();

    qint64 m_bytes;
    qint64 m_sourceShare;
    qint64 m_held = 0;
    std::map<QString, qint64> m_heldBy;
    // In the order they asked.
    std::vector<Claim *> m_waiting;
    PictureTurns m_turns;
    QTimer m_expiry;
    bool m_grantScheduled = false;
};

// The bytes one picture holds in the room; given back when it goes.
class PictureRoom::Claim final : public QObject
{
public:
    ~Claim() override;

    // Asks to hold bytes in all. True where they are held now; else the
    // claim waits for room in its source's turn (given or refused follow).
    // Less than it holds gives the rest back (a picture shorter than it
    // announced).
    bool hold(qint64 bytes);
    qint64 held() const { return m_held; }
    bool isWaiting() const { return m_wanted > m_held; }
    const PictureSource &source() const { return m_source; }
    // Calls neither given nor refused any more: what holds the claim now
    // asks for no more room.
    void settle();

private:
    friend class PictureRoom;
    Claim(PictureRoom *room, const PictureSource &source, Given given, Refused refused);

    QPointer<PictureRoom> m_room;
    PictureSource m_source;
    Given m_given;
    Refused m_refused;
    qint64 m_held = 0;
    qint64 m_wanted = 0;
    qint64 m_askedMs = 0;
};
