#include "widgets/picturequeue.h"

#include "foundation/clock.h"

#include <QCoreApplication>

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

quint64 PictureQueue::submit(const QByteArray &picture, qint64 maximumPixels, QObject *context, Done done)
{
    Entry entry;
    entry.ticket = m_nextTicket++;
    entry.context = context;
    entry.done = std::move(done);
    const quint64 ticket = entry.ticket;
    if (m_waitingBytes + picture.size() > WaitingBytesBound) {
        deliverLater(std::move(entry),
                     refusal(QStringLiteral("more than %1 MiB waiting for the picture program with it")
                                 .arg(WaitingBytesBound / (1024 * 1024))));
        return ticket;
    }
    entry.picture = picture;
    entry.maximumPixels = maximumPixels;
    entry.queuedMs = Clock::nowMs();
    m_waitingBytes += picture.size();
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
            m_waitingBytes -= it->picture.size();
            m_waiting.erase(it);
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
        Entry entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waitingBytes -= entry.picture.size();
        const QByteArray picture = entry.picture;
        // The program's input buffer holds the bytes from here on.
        entry.picture.clear();
        slot.current = std::move(entry);
        slot.process->decode(picture, slot.current.maximumPixels);
    }
    if (m_waiting.empty()) {
        m_expiry.stop();
    } else if (!m_expiry.isActive()) {
        m_expiry.start();
    }
}

void PictureQueue::refuseExpired()
{
    const qint64 now = Clock::nowMs();
    // The oldest wait at the front.
    while (!m_waiting.empty() && now - m_waiting.front().queuedMs > WaitBoundMs) {
        Entry entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waitingBytes -= entry.picture.size();
        deliver(std::move(entry),
                refusal(QStringLiteral("more than %1 s waiting for the picture program").arg(WaitBoundMs / 1000)));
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
        m_waitingBytes += entry.picture.size();
        m_waiting.push_front(std::move(entry));
        QMetaObject::invokeMethod(this, &PictureQueue::dispatch, Qt::QueuedConnection);
        return;
    }
    deliver(std::move(entry), outcome);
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

void PictureQueue::deliverLater(Entry &&entry, const PictureOutcome &outcome)
{
    if (!entry.done || !entry.context) {
        return;
    }
    QMetaObject::invokeMethod(
        entry.context.data(), [done = std::move(entry.done), outcome] { done(outcome); }, Qt::QueuedConnection);
}
