#include "widgets/pictures/pictureroom.h"

#include "foundation/clock.h"
#include "widgets/pictures/picturebudget.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// How often waiting claims are looked at for the wait bound.
const int expiryCheckMs = 250;

// A view's part of a source's key: a number of its own for its life, never
// its address, which a view made after it was deleted may be given (and
// with it the programs that served the one before).
QString viewKey(const QObject *view)
{
    static const char *const property = "lumoraPictureSourceSerial";
    if (!view) {
        return QStringLiteral("0");
    }
    QVariant serial = view->property(property);
    if (!serial.isValid()) {
        static quint64 next = 0;
        serial = ++next;
        // Only the number is kept on the object; nothing of it changes.
        const_cast<QObject *>(view)->setProperty(property, serial);
    }
    return QString::number(serial.toULongLong());
}

} // namespace

PictureSource PictureSource::of(const QObject *view, const QUrl &url)
{
    // One host is one server whatever port it names: ports cost a sender
    // nothing.
    const QString key = viewKey(view);
    return PictureSource(key, key + QStringLiteral(" host ") + url.host().toLower(), false);
}

PictureSource PictureSource::ofMember(const QObject *view, const QString &member)
{
    const QString key = viewKey(view);
    return PictureSource(key, key + QStringLiteral(" member ") + member, true);
}

PictureSource PictureSource::ofWindow(const QObject *object)
{
    const QObject *owner = object;
    for (const QObject *at = object; at; at = at->parent()) {
        if (at->isWidgetType()) {
            owner = static_cast<const QWidget *>(at)->window();
            break;
        }
        owner = at;
    }
    return of(owner, QUrl());
}

PictureSource PictureSource::withViewShare(qint64 share) const
{
    PictureSource source(*this);
    source.m_viewShare = share;
    return source;
}

void PictureTurns::served(const QString &source)
{
    m_lastServed[source] = ++m_count;
}

bool PictureTurns::before(const QString &a, const QString &b) const
{
    return lastServed(a) < lastServed(b);
}

void PictureTurns::forget(const QString &source)
{
    m_lastServed.erase(source);
}

quint64 PictureTurns::lastServed(const QString &source) const
{
    const auto found = m_lastServed.find(source);
    return found == m_lastServed.end() ? 0 : found->second;
}

PictureRoom &PictureRoom::instance()
{
    // Goes with the application object; made again where a later
    // application asks (tests).
    static QPointer<PictureRoom> room;
    if (!room) {
        room = new PictureRoom(Bytes, SourceShare, QCoreApplication::instance());
    }
    return *room;
}

PictureRoom::PictureRoom(qint64 bytes, qint64 sourceShare, QObject *parent)
    : QObject(parent)
    , m_bytes(bytes)
    , m_sourceShare(sourceShare)
{
    m_expiry.setInterval(expiryCheckMs);
    connect(&m_expiry, &QTimer::timeout, this, [this] { grant(); });
}

PictureRoom::~PictureRoom()
{
    // Claims that outlive the room hold nothing any more.
    for (Claim *claim : m_waiting) {
        claim->m_wanted = claim->m_held;
    }
}

std::unique_ptr<PictureRoom::Claim> PictureRoom::claim(const PictureSource &source, Given given, Refused refused)
{
    auto made = std::unique_ptr<Claim>(new Claim(this, ++m_claims, source, std::move(given), std::move(refused)));
    m_claimsMade.push_back(made.get());
    return made;
}

qint64 PictureRoom::heldBy(const PictureSource &source) const
{
    const auto found = m_heldBy.find(source.key());
    return found == m_heldBy.end() ? 0 : found->second;
}

qint64 PictureRoom::heldByView(const QString &view) const
{
    const auto found = m_heldByView.find(view);
    return found == m_heldByView.end() ? 0 : found->second;
}

void PictureRoom::ask(Claim *claim)
{
    if (std::find(m_waiting.begin(), m_waiting.end(), claim) == m_waiting.end()) {
        m_waiting.push_back(claim);
    }
    grant(claim);
    if (!m_waiting.empty()) {
        scheduleGrant();
        if (!m_expiry.isActive()) {
            m_expiry.start();
        }
    }
}

void PictureRoom::drop(Claim *claim)
{
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), claim), m_waiting.end());
    m_claimsMade.erase(std::remove(m_claimsMade.begin(), m_claimsMade.end(), claim), m_claimsMade.end());
    giveBack(claim, claim->m_held);
    claim->m_held = 0;
    claim->m_wanted = 0;
}

void PictureRoom::giveBack(Claim *claim, qint64 bytes)
{
    const QString &source = claim->m_source.key();
    if (bytes > 0) {
        m_held -= bytes;
        auto found = m_heldBy.find(source);
        if (found != m_heldBy.end()) {
            found->second -= bytes;
            if (found->second <= 0) {
                m_heldBy.erase(found);
            }
        }
        auto view = m_heldByView.find(claim->m_source.view());
        if (view != m_heldByView.end()) {
            view->second -= bytes;
            if (view->second <= 0) {
                m_heldByView.erase(view);
            }
        }
        if (!m_waiting.empty()) {
            scheduleGrant();
        }
    }
    const bool waits = std::any_of(m_waiting.begin(), m_waiting.end(),
                                   [&](const Claim *other) { return other->m_source.key() == source; });
    if (!waits && m_heldBy.find(source) == m_heldBy.end()) {
        m_turns.forget(source);
    }
}

PictureRoom::Claim *PictureRoom::next() const
{
    Claim *best = nullptr;
    for (Claim *claim : m_waiting) {
        if (fits(claim) && (!best || m_turns.before(claim->m_source.key(), best->m_source.key()))) {
            best = claim;
        }
    }
    return best;
}

bool PictureRoom::fits(const Claim *claim) const
{
    const qint64 more = claim->m_wanted - claim->m_held;
    const PictureSource &source = claim->m_source;
    // What its own source, or its view, holds must come free first.
    const bool room = more <= m_bytes - m_held && heldBy(source) + more <= m_sourceShare &&
                      (source.viewShare() <= 0 || heldByView(source.view()) + more <= source.viewShare());
    // A claim that is whole then gives all it holds back later, whatever
    // the others do.
    return room && (claim->m_wanted >= claim->m_whole || mayAllBeWhole(claim, more));
}

bool PictureRoom::mayAllBeWhole(const Claim *claim, qint64 more) const
{
    // What the claims not yet whole hold of each share they hold of: the
    // rest is, or will be, free for them.
    struct Held
    {
        QString share;
        qint64 limit;
        qint64 bytes;
    };
    struct Growing
    {
        const Claim *claim;
        qint64 held;
        int shares[3];
        int count;
    };
    std::vector<Held> held;
    std::vector<Growing> growing;
    const auto shareOf = [&held](const QString &share, qint64 limit) {
        for (size_t at = 0; at < held.size(); ++at) {
            if (held[at].share == share) {
                return int(at);
            }
        }
        held.push_back({share, limit, 0});
        return int(held.size() - 1);
    };
    for (const Claim *other : m_claimsMade) {
        const qint64 holds = other->m_held + (other == claim ? more : 0);
        if (holds >= other->m_whole) {
            continue;
        }
        Growing one{other,
                    holds,
                    {shareOf(QStringLiteral("room"), m_bytes), shareOf(other->m_sourceShareKey, m_sourceShare), 0},
                    2};
        if (other->m_source.viewShare() > 0) {
            one.shares[one.count++] = shareOf(other->m_viewShareKey, other->m_source.viewShare());
        }
        for (int at = 0; at < one.count; ++at) {
            held[size_t(one.shares[at])].bytes += holds;
        }
        growing.push_back(one);
    }
    // Any that may become whole with what the others leave does, and gives
    // back all it held; whichever goes first, the others find no less.
    while (!growing.empty()) {
        const auto next = std::find_if(growing.begin(), growing.end(), [&](const Growing &one) {
            return std::all_of(one.shares, one.shares + one.count, [&](int at) {
                const Held &share = held[size_t(at)];
                return one.claim->m_whole - one.held <= share.limit - share.bytes;
            });
        });
        if (next == growing.end()) {
            return false;
        }
        for (int at = 0; at < next->count; ++at) {
            held[size_t(next->shares[at])].bytes -= next->held;
        }
        growing.erase(next);
    }
    return true;
}

void PictureRoom::take(Claim *claim)
{
    const qint64 more = claim->m_wanted - claim->m_held;
    m_held += more;
    m_heldBy[claim->m_source.key()] += more;
    m_heldByView[claim->m_source.view()] += more;
    claim->m_held = claim->m_wanted;
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), claim), m_waiting.end());
    m_turns.served(claim->m_source.key());
}

void PictureRoom::grant(const Claim *asking)
{
    if (!asking) {
        m_grantScheduled = false;
        refuseExpired();
    }
    for (;;) {
        while (Claim *claim = next()) {
            take(claim);
            if (claim == asking) {
                continue;
            }
            QMetaObject::invokeMethod(
                this,
                [claim = QPointer<Claim>(claim)] {
                    if (claim && claim->m_given && !claim->isWaiting()) {
                        // A copy: the call may end the claim with its function.
                        const Given given = claim->m_given;
                        given();
                    }
                },
                Qt::QueuedConnection);
        }
        Share share;
        if (Claim *stuck = stuckClaim(share)) {
            end(stuck, share);
            continue;
        }
        Claim *yielding = yieldingClaim();
        if (!yielding) {
            break;
        }
        end(yielding, Share{Share::Kind::View, yielding->m_source.view()}, true);
    }
    if (m_waiting.empty()) {
        m_expiry.stop();
    } else if (!m_expiry.isActive()) {
        m_expiry.start();
    }
}

bool PictureRoom::within(const Claim *claim, const Share &share) const
{
    switch (share.kind) {
    case Share::Kind::Source:
        return claim->m_source.key() == share.key;
    case Share::Kind::View:
        return claim->m_source.viewShare() > 0 && claim->m_source.view() == share.key;
    case Share::Kind::Room:
        return true;
    }
    return false;
}

qint64 PictureRoom::heldIn(const Share &share) const
{
    const auto heldOf = [](const std::map<QString, qint64> &held, const QString &key) {
        const auto found = held.find(key);
        return found == held.end() ? 0 : found->second;
    };
    switch (share.kind) {
    case Share::Kind::Source:
        return heldOf(m_heldBy, share.key);
    case Share::Kind::View:
        return heldOf(m_heldByView, share.key);
    case Share::Kind::Room:
        return m_held;
    }
    return 0;
}

qint64 PictureRoom::limitOf(const Share &share, const Claim *claim) const
{
    switch (share.kind) {
    case Share::Kind::Source:
        return m_sourceShare;
    case Share::Kind::View:
        return claim->m_source.viewShare();
    case Share::Kind::Room:
        return m_bytes;
    }
    return 0;
}

bool PictureRoom::blockedBy(const Claim *claim, const Share &share) const
{
    return within(claim, share) && heldIn(share) + (claim->m_wanted - claim->m_held) > limitOf(share, claim);
}

PictureRoom::Claim *PictureRoom::stuckClaim(Share &stuckShare) const
{
    // The shares waiting claims do not fit, each once.
    std::vector<Share> shares;
    for (const Claim *claim : m_waiting) {
        const Share own[] = {{Share::Kind::Source, claim->m_source.key()},
                             {Share::Kind::View, claim->m_source.view()},
                             {Share::Kind::Room, QString()}};
        for (const Share &share : own) {
            const bool known = std::any_of(shares.begin(), shares.end(), [&](const Share &other) {
                return other.kind == share.kind && other.key == share.key;
            });
            if (!known && blockedBy(claim, share)) {
                shares.push_back(share);
            }
        }
    }
    // A share is dead where every byte of it is held by stuck claims: none
    // of them gives any back before it grows. A waiting claim is stuck where
    // a dead share holds it; one that waits only on shares whose room others
    // will give back is not, nor then are the shares it holds of.
    std::vector<const Claim *> stuck(m_waiting.begin(), m_waiting.end());
    std::vector<Share> dead;
    for (;;) {
        dead.clear();
        for (const Share &share : shares) {
            qint64 stuckHeld = 0;
            bool blocks = false;
            for (const Claim *claim : stuck) {
                stuckHeld += within(claim, share) ? claim->m_held : 0;
                blocks = blocks || blockedBy(claim, share);
            }
            if (blocks && stuckHeld == heldIn(share)) {
                dead.push_back(share);
            }
        }
        const auto heldByDead = [&](const Claim *claim) {
            return std::any_of(dead.begin(), dead.end(), [&](const Share &share) { return blockedBy(claim, share); });
        };
        const auto still = std::stable_partition(stuck.begin(), stuck.end(), heldByDead);
        if (still == stuck.end()) {
            break;
        }
        stuck.erase(still, stuck.end());
    }
    if (dead.empty()) {
        return nullptr;
    }
    // The narrowest share first: a source that holds all of its own share
    // ends one of its own pictures, not another source's.
    stuckShare =
        *std::min_element(dead.begin(), dead.end(), [](const Share &a, const Share &b) { return a.kind < b.kind; });
    // The latest claim of the source that holds most of the share (of two
    // that hold as much, the one whose claim came later): the one that
    // floods it loses a picture, and the pictures that came first, and
    // hold most of theirs, go on.
    std::map<QString, qint64> bySource;
    for (const Claim *claim : stuck) {
        if (within(claim, stuckShare)) {
            bySource[claim->m_source.key()] += claim->m_held;
        }
    }
    const Claim *ended = nullptr;
    for (const Claim *claim : stuck) {
        if (!within(claim, stuckShare) || claim->m_held == 0) {
            continue;
        }
        const qint64 held = bySource[claim->m_source.key()];
        const qint64 endedHeld = ended ? bySource[ended->m_source.key()] : -1;
        if (held > endedHeld || (held == endedHeld && claim->m_serial > ended->m_serial)) {
            ended = claim;
        }
    }
    if (!ended) {
        // Nothing holds any of the share: the claim alone wants more than it.
        for (const Claim *claim : stuck) {
            if (blockedBy(claim, stuckShare) && (!ended || claim->m_serial > ended->m_serial)) {
                ended = claim;
            }
        }
    }
    return const_cast<Claim *>(ended);
}

PictureRoom::Claim *PictureRoom::yieldingClaim() const
{
    const qint64 now = Clock::nowMs();
    for (const Claim *waiting : m_waiting) {
        // Kept out by the view's pictures: their share is full, or they
        // are to become whole first; not by its own source's share nor by
        // the whole room.
        const Share view{Share::Kind::View, waiting->m_source.view()};
        if (waiting->m_source.viewShare() <= 0 || now - waiting->m_askedMs < yieldAfterMs() ||
            fullShare(waiting).kind == Share::Kind::Source || blockedBy(waiting, Share{Share::Kind::Room, QString()})) {
            continue;
        }
        const QString &own = waiting->m_source.key();
        const auto heldOf = [this](const QString &source) {
            const auto found = m_heldBy.find(source);
            return found == m_heldBy.end() ? qint64(0) : found->second;
        };
        const qint64 ownOnceWhole = heldOf(own) + qMax(waiting->m_whole, waiting->m_wanted) - waiting->m_held;
        // The other source of the view that holds most of it.
        QString most;
        qint64 mostHeld = 0;
        for (const Claim *claim : m_claimsMade) {
            const QString &source = claim->m_source.key();
            if (source != own && within(claim, view) && heldOf(source) > mostHeld) {
                most = source;
                mostHeld = heldOf(source);
            }
        }
        if (mostHeld <= ownOnceWhole) {
            continue;
        }
        // Its latest claim whose picture still holds it: one at the
        // program's queue gives its room back as a program takes it.
        for (auto it = m_claimsMade.rbegin(); it != m_claimsMade.rend(); ++it) {
            Claim *claim = *it;
            if (claim->m_source.key() == most && claim->m_held > 0 && claim->m_refused) {
                return claim;
            }
        }
    }
    return nullptr;
}

PictureRoom::Share PictureRoom::fullShare(const Claim *claim) const
{
    const Share shares[] = {{Share::Kind::Source, claim->m_source.key()},
                            {Share::Kind::View, claim->m_source.view()},
                            {Share::Kind::Room, QString()}};
    for (const Share &share : shares) {
        if (blockedBy(claim, share)) {
            return share;
        }
    }
    return shares[2];
}

QString PictureRoom::describe(const Share &share, const Claim *claim) const
{
    const qint64 mib = limitOf(share, claim) / (1024 * 1024);
    switch (share.kind) {
    case Share::Kind::Source:
        return QStringLiteral("its source's share of the room, %1 MiB").arg(mib);
    case Share::Kind::View:
        return QStringLiteral("its view's share of the room, %1 MiB").arg(mib);
    case Share::Kind::Room:
        break;
    }
    return QStringLiteral("the room, %1 MiB for pictures on their way").arg(mib);
}

void PictureRoom::end(Claim *claim, const Share &share, bool yielded)
{
    QString reason;
    if (yielded) {
        reason = QStringLiteral("ended for another's picture kept waiting: its source's pictures held most of %1")
                     .arg(describe(share, claim));
    } else {
        QString whose;
        switch (share.kind) {
        case Share::Kind::Source:
            whose = QStringLiteral("its source's pictures held all of its share of the room");
            break;
        case Share::Kind::View:
            whose = QStringLiteral("its view's pictures held all of the view's share of the room");
            break;
        case Share::Kind::Room:
            whose = QStringLiteral("pictures held all of the room");
            break;
        }
        reason = QStringLiteral("ended for others: %1 (%2 MiB), each waiting for more")
                     .arg(whose)
                     .arg(limitOf(share, claim) / (1024 * 1024));
    }
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), claim), m_waiting.end());
    const qint64 held = claim->m_held;
    claim->m_held = 0;
    claim->m_wanted = 0;
    claim->m_whole = 0;
    claim->m_ended = true;
    giveBack(claim, held);
    refuseLater(claim, reason);
}

// Its owner hears of the refusal from the event loop, never inside the
// room's own bookkeeping, which the owner's answer may re-enter.
void PictureRoom::refuseLater(Claim *claim, const QString &reason)
{
    QMetaObject::invokeMethod(
        this,
        [claim = QPointer<Claim>(claim), reason] {
            if (claim && claim->m_refused) {
                const Refused refused = claim->m_refused;
                refused(reason);
            }
        },
        Qt::QueuedConnection);
}

void PictureRoom::scheduleGrant()
{
    if (m_grantScheduled) {
        return;
    }
    m_grantScheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { grant(); }, Qt::QueuedConnection);
}

qint64 PictureRoom::waitBoundMs()
{
    return picturebudget::scaledMs(WaitBoundMs);
}

qint64 PictureRoom::yieldAfterMs()
{
    return qMin(YieldAfterMs, waitBoundMs() / 2);
}

void PictureRoom::refuseExpired()
{
    const qint64 now = Clock::nowMs();
    std::vector<Claim *> expired;
    for (Claim *claim : m_waiting) {
        if (now - claim->m_askedMs > waitBoundMs()) {
            expired.push_back(claim);
        }
    }
    for (Claim *claim : expired) {
        // What was full, as it waits now.
        const QString reason = QStringLiteral("more than %1 s waiting for room (%2, full)")
                                   .arg(waitBoundMs() / 1000)
                                   .arg(describe(fullShare(claim), claim));
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), claim), m_waiting.end());
        // What it holds goes back once its owner hears.
        claim->m_wanted = claim->m_held;
        claim->m_whole = claim->m_held;
        refuseLater(claim, reason);
    }
}

PictureRoom::Claim::Claim(PictureRoom *room, quint64 serial, const PictureSource &source, Given given, Refused refused)
    : m_room(room)
    , m_source(source)
    , m_given(std::move(given))
    , m_refused(std::move(refused))
    , m_serial(serial)
    , m_sourceShareKey(QStringLiteral("source ") + source.key())
    , m_viewShareKey(QStringLiteral("view ") + source.view())
{}

PictureRoom::Claim::~Claim()
{
    if (m_room) {
        m_room->drop(this);
    }
}

bool PictureRoom::Claim::hold(qint64 bytes, qint64 whole)
{
    if (!m_room || m_ended) {
        return false;
    }
    m_whole = qMax(bytes, whole);
    if (bytes <= m_held) {
        m_room->m_waiting.erase(std::remove(m_room->m_waiting.begin(), m_room->m_waiting.end(), this),
                                m_room->m_waiting.end());
        const qint64 surplus = m_held - bytes;
        m_held = bytes;
        m_wanted = bytes;
        m_room->giveBack(this, surplus);
        return true;
    }
    if (!isWaiting()) {
        m_askedMs = Clock::nowMs();
    }
    m_wanted = bytes;
    m_room->ask(this);
    // Not where the ask ended it.
    return m_held == bytes;
}

void PictureRoom::Claim::settle()
{
    m_given = nullptr;
    m_refused = nullptr;
}
