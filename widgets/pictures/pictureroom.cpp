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
    return std::unique_ptr<Claim>(new Claim(this, source, std::move(given), std::move(refused)));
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
    if (best) {
        return best;
    }
    // Claims that grow as their bytes come may fill their source's (or
    // view's) share together while each waits for more, and none would ever
    // end: where every byte of the share is held by claims that wait, the
    // one that holds most goes on past the share, within the room.
    const auto waitingHeld = [this](const std::function<bool(const Claim *)> &of) {
        qint64 held = 0;
        for (const Claim *claim : m_waiting) {
            held += of(claim) ? claim->m_held : 0;
        }
        return held;
    };
    for (Claim *claim : m_waiting) {
        const qint64 more = claim->m_wanted - claim->m_held;
        const PictureSource &source = claim->m_source;
        if (more > m_bytes - m_held) {
            continue;
        }
        const bool sourceGoes =
            heldBy(source) + more <= m_sourceShare ||
            heldBy(source) == waitingHeld([&](const Claim *other) { return other->m_source.key() == source.key(); });
        const bool viewGoes = source.viewShare() <= 0 || heldByView(source.view()) + more <= source.viewShare() ||
                              heldByView(source.view()) == waitingHeld([&](const Claim *other) {
                                  return other->m_source.view() == source.view();
                              });
        if (sourceGoes && viewGoes && (!best || claim->m_held > best->m_held)) {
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
    return more <= m_bytes - m_held && heldBy(source) + more <= m_sourceShare &&
           (source.viewShare() <= 0 || heldByView(source.view()) + more <= source.viewShare());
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
    if (m_waiting.empty()) {
        m_expiry.stop();
    } else if (!m_expiry.isActive()) {
        m_expiry.start();
    }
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

void PictureRoom::refuseExpired()
{
    const qint64 now = Clock::nowMs();
    const QString reason = QStringLiteral("more than %1 s waiting for room (%2 MiB for pictures on their way)")
                               .arg(waitBoundMs() / 1000)
                               .arg(m_bytes / (1024 * 1024));
    std::vector<Claim *> expired;
    for (Claim *claim : m_waiting) {
        if (now - claim->m_askedMs > waitBoundMs()) {
            expired.push_back(claim);
        }
    }
    for (Claim *claim : expired) {
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), claim), m_waiting.end());
        claim->m_wanted = claim->m_held;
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
}

PictureRoom::Claim::Claim(PictureRoom *room, const PictureSource &source, Given given, Refused refused)
    : m_room(room)
    , m_source(source)
    , m_given(std::move(given))
    , m_refused(std::move(refused))
{}

PictureRoom::Claim::~Claim()
{
    if (m_room) {
        m_room->drop(this);
    }
}

bool PictureRoom::Claim::hold(qint64 bytes)
{
    if (!m_room) {
        return false;
    }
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
    return !isWaiting();
}

void PictureRoom::Claim::settle()
{
    m_given = nullptr;
    m_refused = nullptr;
}
