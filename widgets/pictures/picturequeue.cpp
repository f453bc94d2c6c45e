#include "widgets/pictures/picturequeue.h"

#include "foundation/clock.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// How often waiting pictures are looked at for the wait bound.
const int expiryCheckMs = 250;

PictureOutcome refusal(const QString &reason)
{
    PictureOutcome outcome;
    outcome.kind = PictureOutcome::Kind::Refused;
    outcome.reason = reason;
    return outcome;
}

} // namespace

PictureQueue &PictureQueue::instance()
{
    // Goes with the application object, ending its programs; made again
    // where a later application asks (tests).
    static QPointer<PictureQueue> queue;
    if (!queue) {
        queue = new PictureQueue(QCoreApplication::instance());
    }
    return *queue;
}

PictureQueue::PictureQueue(QObject *parent)
    : QObject(parent)
    , m_slots(Programs)
{
    m_expiry.setInterval(expiryCheckMs);
    connect(&m_expiry, &QTimer::timeout, this, &PictureQueue::dispatch);
}

PictureQueue::~PictureQueue()
{
    // The programs go with their objects (children); no picture is told.
    for (Slot &slot : m_slots) {
        delete slot.process;
        slot.process = nullptr;
    }
}

int PictureQueue::atWork() const
{
    int busy = 0;
    for (const Slot &slot : m_slots) {
        busy += slot.process && slot.process->isBusy() ? 1 : 0;
    }
    return busy;
}

int PictureQueue::atWork(const PictureSource &source) const
{
    return atWork(source.key());
}

int PictureQueue::atWork(const QString &source) const
{
    int busy = 0;
    for (const Slot &slot : m_slots) {
        busy += slot.current.ticket != 0 && slot.current.source == source ? 1 : 0;
    }
    return busy;
}

quint64 PictureQueue::submit(const QByteArray &picture, qint64 maximumPixels, std::unique_ptr<PictureRoom::Claim> claim,
                             QObject *context, Done done, const QByteArray &fragment)
{
    Entry entry;
    entry.ticket = m_nextTicket++;
    entry.context = context;
    entry.done = std::move(done);
    const quint64 ticket = entry.ticket;
    entry.picture = picture;
    entry.maximumPixels = maximumPixels;
    entry.fragment = fragment;
    entry.queuedMs = Clock::nowMs();
    if (claim) {
        claim->settle();
        entry.source = claim->source().key();
    }
    entry.claim = std::move(claim);
    m_waiting.push_back(std::move(entry));
    if (context) {
        connect(context, &QObject::destroyed, this, [this, ticket] { cancel(ticket); });
    }
    // From the event loop: the caller hears of the picture only there.
    QMetaObject::invokeMethod(this, &PictureQueue::dispatch, Qt::QueuedConnection);
    return ticket;
}

void PictureQueue::cancel(quint64 ticket)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->ticket == ticket) {
            const QString source = it->source;
            m_waiting.erase(it);
            forgetIfIdle(source);
            return;
        }
    }
    for (Slot &slot : m_slots) {
        if (slot.current.ticket == ticket) {
            slot.current.done = nullptr;
            slot.current.context = nullptr;
        }
    }
}

void PictureQueue::dispatch()
{
    refuseExpired();
    for (Slot &slot : m_slots) {
        if (m_waiting.empty()) {
            break;
        }
        if (slot.process && (slot.process->isBusy() || slot.current.ticket != 0)) {
            continue;
        }
        const auto taken = next();
        if (taken == m_waiting.end()) {
            break;
        }
        if (slot.process && slot.process->hasEnded()) {
            slot.process->deleteLater();
            slot.process = nullptr;
        }
        if (!slot.process) {
            slot.process = new PictureProcess(this);
            PictureProcess *process = slot.process;
            Slot *at = &slot;
            connect(process, &PictureProcess::finished, this,
                    [this, at](const PictureOutcome &outcome) { onFinished(at, outcome); });
            connect(process, &PictureProcess::ended, this, [this, at, process] {
                if (at->process == process) {
                    onEnded(at);
                }
            });
        }
        Entry entry = std::move(*taken);
        m_waiting.erase(taken);
        m_turns.served(entry.source);
        const QByteArray picture = entry.picture;
        // The program's input buffer holds the bytes from here on, and the
        // room they held goes to others.
        entry.picture.clear();
        entry.claim.reset();
        slot.current = std::move(entry);
        slot.process->decode(picture, slot.current.maximumPixels, slot.current.fragment);
    }
    if (m_waiting.empty()) {
        m_expiry.stop();
    } else if (!m_expiry.isActive()) {
        m_expiry.start();
    }
}

std::deque<PictureQueue::Entry>::iterator PictureQueue::next()
{
    auto best = m_waiting.end();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (atWork(it->source) >= ProgramsPerSource) {
            continue;
        }
        // Within a source, first come first served.
        if (best == m_waiting.end() || m_turns.before(it->source, best->source)) {
            best = it;
        }
    }
    return best;
}

void PictureQueue::forgetIfIdle(const QString &source)
{
    const bool waits =
        std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Entry &entry) { return entry.source == source; });
    if (!waits && atWork(source) == 0) {
        m_turns.forget(source);
    }
}

void PictureQueue::refuseExpired()
{
    const qint64 now = Clock::nowMs();
    // Each source's waits come in order, but not the sources' among them.
    std::vector<Entry> expired;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (now - it->queuedMs > WaitBoundMs) {
            expired.push_back(std::move(*it));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (Entry &entry : expired) {
        const QString source = entry.source;
        entry.claim.reset();
        deliver(std::move(entry),
                refusal(QStringLiteral("more than %1 s waiting for the picture program").arg(WaitBoundMs / 1000)));
        forgetIfIdle(source);
    }
}

void PictureQueue::onFinished(Slot *slot, const PictureOutcome &outcome)
{
    // Called from the program's signal, in the event loop: the picture's
    // owner hears at once, and the program takes the next picture at once
    // (a page of icons waits for every turn of a busy event loop).
    Entry entry = std::move(slot->current);
    slot->current = Entry();
    if (outcome.kind == PictureOutcome::Kind::Unread && !entry.handedAgain && entry.done && entry.context) {
        // The program had ended unseen while it waited for a picture (killed
        // from outside): the picture goes first to a fresh one, once.
        entry.handedAgain = true;
        entry.picture = outcome.bytes;
        m_waiting.push_front(std::move(entry));
        QMetaObject::invokeMethod(this, &PictureQueue::dispatch, Qt::QueuedConnection);
        return;
    }
    const QString source = entry.source;
    deliver(std::move(entry), outcome);
    forgetIfIdle(source);
    dispatch();
}

void PictureQueue::onEnded(Slot *slot)
{
    slot->process->deleteLater();
    slot->process = nullptr;
    QMetaObject::invokeMethod(this, &PictureQueue::dispatch, Qt::QueuedConnection);
}

void PictureQueue::deliver(Entry &&entry, const PictureOutcome &outcome)
{
    if (entry.done && entry.context) {
        entry.done(outcome);
    }
}
