#include "widgets/pictures/picturequeue.h"

#include "foundation/clock.h"
#include "widgets/pictures/program/processlimits.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

namespace {

// How often waiting pictures are looked at for the wait bound.
const int expiryCheckMs = 250;
// How often idle programs are looked at for the idle bound.
const int idleCheckMs = 1000;

PictureOutcome refusal(const QString &reason, PictureRefusal why = PictureRefusal::TooMany)
{
    PictureOutcome outcome;
    outcome.kind = PictureOutcome::Kind::Refused;
    outcome.refusal = why;
    outcome.reason = reason;
    return outcome;
}

} // namespace

const int PictureQueue::Programs =
    int(qMin<qint64>(qMax(3, QThread::idealThreadCount()),
                     PictureQueue::ProgramsMemoryBytes / qint64(processlimits::AddressSpaceBytes)));

qint64 PictureQueue::waitBoundMs()
{
    return WaitBoundMs * PictureProcess::clockBoundMs() / PictureProcess::ClockBoundMs;
}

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
    m_idleCheck.setInterval(idleCheckMs);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(QuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &PictureQueue::readySpares);
    connect(&m_idleCheck, &QTimer::timeout, this, [this] {
        endIdle();
        watchIdle();
    });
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

int PictureQueue::running() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot &slot) { return slot.hasLiveProgram(); }));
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
    entry.bytes = picture.size();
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

int PictureQueue::programsOf(const QString &source, const Slot *besides) const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [&](const Slot &slot) {
        return &slot != besides && slot.assigned && slot.source == source && slot.hasLiveProgram();
    }));
}

int PictureQueue::sparesAtMost()
{
    return Programs - 1;
}

void PictureQueue::expectPictures()
{
    m_spares.pageComing();
    startSpares(m_spares.count(sparesAtMost()), true);
}

void PictureQueue::holdSpares()
{
    m_sparesHeld = true;
}

void PictureQueue::releaseSpares()
{
    if (!std::exchange(m_sparesHeld, false)) {
        return;
    }
    // As after a page's last picture: the spares start once the queue has
    // been quiet a while, not amid what the start page does at its load.
    if (m_spares.kept() && m_waiting.empty() && atWork() == 0) {
        m_quietSinceMs = Clock::nowMs();
        m_quiet.start();
    }
}

void PictureQueue::readySpares()
{
    // Quiet since before the idle bound (a clock that jumped): no page came,
    // and the programs idle past it end rather than make way for spares.
    endIdle();
    if (m_spares.kept() && m_waiting.empty() && atWork() == 0 && Clock::nowMs() - m_quietSinceMs <= IdleBoundMs) {
        startSpares(m_spares.count(sparesAtMost()), true);
    }
}

int PictureQueue::spares() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot &slot) {
        return slot.isFree() && slot.hasLiveProgram() && !slot.assigned;
    }));
}

void PictureQueue::dropStaleSpare()
{
    for (Slot &slot : m_slots) {
        if (slot.isFree() && slot.hasLiveProgram() && !slot.assigned &&
            slot.process->programFile() != PictureProcess::programPath()) {
            endProgram(slot);
        }
    }
}

bool PictureQueue::mayStartProgram() const
{
    if (!m_backoff.mayStart(Clock::nowMs())) {
        return false;
    }
    return !m_backoff.isTrying() || std::none_of(m_slots.begin(), m_slots.end(), [](const Slot &slot) {
        return slot.hasLiveProgram() && !slot.warm;
    });
}

void PictureQueue::startSpares(int wanted, bool endingAnother)
{
    dropStaleSpare();
    // A spare is started ahead of need: none while the program fails to
    // start, when only a picture tries a start, nor while the client starts.
    if (m_backoff.isTrying() || m_sparesHeld) {
        return;
    }
    bool started = false;
    for (int have = spares(); have < wanted; ++have) {
        Slot *empty = nullptr;
        Slot *other = nullptr;
        for (Slot &slot : m_slots) {
            if (!slot.isFree()) {
                continue;
            }
            if (!slot.hasLiveProgram()) {
                empty = empty ? empty : &slot;
                continue;
            }
            if (!slot.assigned) {
                continue;
            }
            // A source keeps its last idle program for its own next picture,
            // unless the page to come finds no spare otherwise.
            const bool last = programsOf(slot.source, &slot) == 0;
            if ((!last || have == 0) && (!other || slot.idleSinceMs < other->idleSinceMs)) {
                other = &slot;
            }
        }
        Slot *const slot = empty ? empty : endingAnother ? other : nullptr;
        if (!slot) {
            break;
        }
        startProgram(*slot).process->startProgram();
        started = true;
    }
    if (started) {
        watchIdle();
    }
}

void PictureQueue::dispatch()
{
    refuseExpired();
    refuseWhileNoProgram();
    endIdle();
    dropStaleSpare();
    bool spareTaken = false;
    while (!m_waiting.empty()) {
        const auto taken = next();
        if (taken == m_waiting.end()) {
            break;
        }
        const QString &source = taken->source;
        const int waits = int(std::count_if(m_waiting.begin(), m_waiting.end(),
                                            [&](const Entry &entry) { return entry.source == source; }));
        Slot *const slot = slotFor(source, waits, true);
        if (!slot) {
            break;
        }
        spareTaken = spareTaken || (slot->hasLiveProgram() && !slot->assigned);
        if (!slot->hasLiveProgram()) {
            startProgram(*slot);
        }
        Entry entry = std::move(*taken);
        m_waiting.erase(taken);
        m_turns.served(entry.source);
        slot->assigned = true;
        slot->source = entry.source;
        const QByteArray picture = entry.picture;
        // The program's input buffer holds the bytes from here on, and the
        // room they held goes to others.
        entry.picture.clear();
        entry.claim.reset();
        slot->current = std::move(entry);
        slot->handedMs = Clock::nowMs();
        // What the source wanted at once: the programs it holds and one for
        // each of its pictures still waiting, not only what it was given.
        m_spares.wanted(programsOf(slot->source) + waits - 1);
        slot->process->decode(picture, slot->current.maximumPixels, slot->current.fragment);
    }
    // The next page's first picture finds one warm too, while pages come,
    // in a slot left free: a page's own idle programs serve its next
    // pictures.
    if (m_spares.kept() && (spareTaken || m_waiting.empty())) {
        startSpares(1, false);
    }
    if (m_waiting.empty()) {
        m_expiry.stop();
    } else if (!m_expiry.isActive()) {
        m_expiry.start();
    }
    if (m_spares.kept() && m_waiting.empty() && atWork() == 0) {
        m_quietSinceMs = Clock::nowMs();
        m_quiet.start();
    } else {
        m_quiet.stop();
    }
    watchIdle();
}

std::deque<PictureQueue::Entry>::iterator PictureQueue::next()
{
    const int busy = int(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot &slot) { return !slot.isFree(); }));
    if (busy >= int(m_slots.size())) {
        return m_waiting.end();
    }
    // Each waiting source once: its first picture (first come first served
    // within it) and how many of its pictures wait. A page's pictures are
    // many of one source: this runs at every answer.
    struct Waiting
    {
        std::deque<Entry>::iterator first;
        int count = 0;
    };
    std::map<QString, Waiting> sources;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        Waiting &waiting = sources[it->source];
        if (waiting.count++ == 0) {
            waiting.first = it;
        }
    }
    // Below its share, a source goes in its turn; beyond it, the source at
    // the fewest programs first, and only while another program stays free.
    auto best = m_waiting.end();
    int bestAtWork = 0;
    for (const auto &[source, waiting] : sources) {
        const int at = atWork(source);
        const bool beyond = at >= ProgramsPerSource;
        if ((beyond && busy + 1 >= int(m_slots.size())) || !slotFor(source, waiting.count, false)) {
            continue;
        }
        const int rank = beyond ? at : 0;
        if (best == m_waiting.end() || rank < bestAtWork ||
            (rank == bestAtWork && m_turns.before(source, best->source))) {
            best = waiting.first;
            bestAtWork = rank;
        }
    }
    return best;
}

PictureQueue::Slot *PictureQueue::slotFor(const QString &source, int waits, bool take)
{
    Slot *own = nullptr;
    Slot *spare = nullptr;
    Slot *empty = nullptr;
    Slot *other = nullptr;
    const int programs = programsOf(source);
    for (Slot &slot : m_slots) {
        if (!slot.isFree()) {
            continue;
        }
        if (!slot.hasLiveProgram()) {
            empty = empty ? empty : &slot;
        } else if (!slot.assigned) {
            spare = spare ? spare : &slot;
        } else if (slot.source == source) {
            own = own ? own : &slot;
        } else if (!other || slot.idleSinceMs < other->idleSinceMs) {
            other = &slot;
        }
    }
    if (own) {
        return own;
    }
    // A program more for a source that has some only where its waiting
    // pictures would hold them longer than a start takes: a start costs as
    // much as many small pictures, which its warm programs serve meanwhile
    // (and takes a processor from the page). Up to its share where more
    // wait than it has. A spare started before is warm: taken where more
    // wait than the source has programs.
    const bool worthAStart = (waits > programs && (programs < ProgramsPerSource || spare)) ||
                             m_costs.outweighAStart(source, waits, programs);
    if (programs > 0 && !worthAStart) {
        return nullptr;
    }
    if (spare) {
        return spare;
    }
    // Any other slot needs a program started.
    if (!mayStartProgram()) {
        return nullptr;
    }
    if (empty) {
        return empty;
    }
    if (other && take) {
        endProgram(*other);
    }
    return other;
}

PictureQueue::Slot &PictureQueue::startProgram(Slot &slot)
{
    if (slot.process) {
        endProgram(slot);
    }
    slot.process = new PictureProcess(this);
    slot.warm = false;
    slot.assigned = false;
    slot.source.clear();
    slot.idleSinceMs = Clock::nowMs();
    PictureProcess *process = slot.process;
    Slot *at = &slot;
    connect(process, &PictureProcess::finished, this,
            [this, at](const PictureOutcome &outcome) { onFinished(at, outcome); });
    connect(process, &PictureProcess::ended, this, [this, at, process] {
        if (at->process == process) {
            onEnded(at);
        }
    });
    return slot;
}

void PictureQueue::endProgram(Slot &slot)
{
    if (slot.assigned && programsOf(slot.source, &slot) == 0) {
        m_costs.forget(slot.source);
    }
    if (slot.process) {
        // Maybe inside its own signal: it goes from the event loop, heard
        // no more, and its program with it.
        disconnect(slot.process, nullptr, this, nullptr);
        slot.process->deleteLater();
        slot.process = nullptr;
    }
    slot.assigned = false;
    slot.source.clear();
}

void PictureQueue::endIdle()
{
    const qint64 now = Clock::nowMs();
    bool ended = false;
    for (Slot &slot : m_slots) {
        if (slot.process && slot.isFree() && now - slot.idleSinceMs > IdleBoundMs) {
            // No page came for a while: no spare is kept any more.
            if (!slot.assigned) {
                m_spares.noPageCame();
            }
            endProgram(slot);
            ended = true;
        }
    }
    // Pages that came long ago size no spares: the next page starts with
    // one, and the pool grows again with what pages take.
    if (ended && running() == 0) {
        m_spares.forgetPages();
    }
}

void PictureQueue::watchIdle()
{
    const bool idle = std::any_of(m_slots.begin(), m_slots.end(),
                                  [](const Slot &slot) { return slot.process && slot.isFree(); });
    if (!idle) {
        m_idleCheck.stop();
    } else if (!m_idleCheck.isActive()) {
        m_idleCheck.start();
    }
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
        if (now - it->queuedMs > waitBoundMs()) {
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
                refusal(QStringLiteral("more than %1 s waiting for the picture program").arg(waitBoundMs() / 1000)));
        forgetIfIdle(source);
    }
}

void PictureQueue::refuseWhileNoProgram()
{
    if (!m_backoff.cannotStart() || m_backoff.mayStart(Clock::nowMs()) || m_waiting.empty()) {
        return;
    }
    std::deque<Entry> refused;
    refused.swap(m_waiting);
    const QString reason = QStringLiteral("the picture program cannot start (%1)").arg(m_backoff.reason());
    for (Entry &entry : refused) {
        const QString source = entry.source;
        entry.claim.reset();
        deliver(std::move(entry), refusal(reason, PictureRefusal::NoProgram));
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
    slot->idleSinceMs = Clock::nowMs();
    // What a picture costs the program: its processor time, which a busy
    // machine's waits for a processor do not swell, else its time on the
    // clock; of a warm program (the first picture's holds the start). One
    // that ended the program at a bound took at least its time.
    const bool warm = std::exchange(slot->warm, true);
    const bool read = outcome.kind == PictureOutcome::Kind::Answered || outcome.kind == PictureOutcome::Kind::Refused;
    const bool ended = outcome.kind == PictureOutcome::Kind::Ended;
    if ((read && warm) || ended) {
        m_costs.took(entry.source, read && outcome.processorMs >= 0 ? outcome.processorMs
                                                                    : double(slot->idleSinceMs - slot->handedMs));
    }
    const bool unread = outcome.kind == PictureOutcome::Kind::Unread;
    if (!unread) {
        // The program began on a picture: it started.
        m_backoff.began();
    }
    // The program had ended unseen while it waited for a picture (killed
    // from outside): the picture goes first to a fresh one, once. One that
    // never started leaves it to the next start, after the pause, as often
    // as the wait bound lets it wait.
    const bool atStart = slot->process && slot->process->endedAtStart();
    if (unread && (atStart || !entry.handedAgain) && entry.done && entry.context) {
        entry.handedAgain = true;
        entry.picture = outcome.bytes;
        m_waiting.push_front(std::move(entry));
        QMetaObject::invokeMethod(this, &PictureQueue::dispatch, Qt::QueuedConnection);
        return;
    }
    const QString source = entry.source;
    const qint64 bytes = entry.bytes;
    deliver(std::move(entry), outcome);
    returnFreedBytes(bytes);
    forgetIfIdle(source);
    dispatch();
}

void PictureQueue::returnFreedBytes(qint64 bytes)
{
#ifdef __GLIBC__
    // A large picture's bytes were the heap's largest blocks: once one such
    // block was freed, glibc carves the next ones from its heaps instead of
    // mapping them (its mmap threshold follows the largest freed block, up
    // to 32 MiB), and keeps them there once freed. Ten pictures of 22 MB
    // left the process 20 to 40 MB above what it used at their end, and
    // more while they came. Handing back the free pages costs a walk of
    // the heap's free blocks, a few ms at most, once per such picture.
    if (bytes >= ReturnFreedAboveBytes) {
        malloc_trim(0);
    }
#else
    Q_UNUSED(bytes)
#endif
}

void PictureQueue::onEnded(Slot *slot)
{
    if (slot->process->endedAtStart() && m_backoff.failed(Clock::nowMs(), slot->process->endReason())) {
        qInfo().noquote() << QStringLiteral("PictureQueue::onEnded: the picture program cannot start (%1): no "
                                            "picture is shown until it can; it is tried again in %2 s, then as "
                                            "pictures come")
                                 .arg(m_backoff.reason())
                                 .arg(double(m_backoff.pauseMs()) / 1000);
    }
    endProgram(*slot);
    QMetaObject::invokeMethod(this, &PictureQueue::dispatch, Qt::QueuedConnection);
}

void PictureQueue::deliver(Entry &&entry, const PictureOutcome &outcome)
{
    if (entry.done && entry.context) {
        entry.done(outcome);
    }
}
