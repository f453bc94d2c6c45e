#pragma once

#include "widgets/pictures/picturecosts.h"
#include "widgets/pictures/pictureprocess.h"
#include "widgets/pictures/pictureroom.h"
#include "widgets/pictures/picturespares.h"
#include "widgets/pictures/programstartbackoff.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The pictures of every guarded view on their way to the picture program
// (PictureProcess), one process-wide queue: a warm program serves picture
// after picture, one at a time, and a program that ended is replaced by a
// fresh one at the next picture. A program starts with the first picture
// it is needed for, or where a page of pictures is coming
// (expectPictures()): nothing of the client waits for it.
//
// A program serves one source (PictureSource) only, for its whole life: a
// picture that took a program over and answered as though nothing happened
// reads no later picture of another source (another member's, the
// teacher's document). An idle program of another source is ended to make
// room for a fresh one, and any program idle longer than IdleBoundMs (on
// the Clock) ends.
//
// Shared by source, so that one source's stream of slow or large pictures
// never holds another's (the class's own material beside a member's burst):
// a program that comes free takes the picture of the waiting source served
// longest ago. A source takes up to ProgramsPerSource programs in its turn;
// beyond them it takes more only where no source below its share waits, and
// never the last free program, which is left for a source that comes.
//
// A program that ends at its start (PictureProcess::endedAtStart()) hands
// its picture back to the queue, and the next start waits
// (ProgramStartBackoff): after a run of such ends the pictures are refused
// at once with why, said once in the log, and a picture that comes after
// the pause tries again. A queue with nothing waiting starts nothing and
// runs no timer.
//
// Bounds, so that nothing waits for ever nor holds the client's memory:
// - at most Programs run at once, within ProgramsMemoryBytes together;
// - a picture that waited longer than WaitBoundMs (on the Clock) for a
//   program is refused;
// - the bytes of the pictures waiting are held in the room
//   (PictureRoom), whose claim each picture brings; it goes back once the
//   picture is at a program;
// - a program is at one picture at most PictureProcess::ClockBoundMs.
// GUI thread only.
class PictureQueue final : public QObject
{
    Q_OBJECT

public:
    // What the picture programs together may hold of the machine's memory,
    // on any machine: each may take processlimits::AddressSpaceBytes of
    // address space (its resident memory is within it), so as many run at
    // once as that leaves room for.
    static constexpr qint64 ProgramsMemoryBytes = qint64(2) * 1024 * 1024 * 1024;
    // Programs that run at once, each at one picture: one a core, at least
    // three, and within ProgramsMemoryBytes. Two for one source in its turn:
    // with one, a page of many icons waits on the program's round trips
    // (bench_guardedpictures sets a page of 100 beside a plain view's); more
    // where no other source waits, up to one less than all.
    static const int Programs;
    static constexpr int ProgramsPerSource = 2;
    // How long a program waits for its source's next picture before it
    // ends: a page's pictures come within a few seconds of each other.
    static constexpr qint64 IdleBoundMs = 15000;
    // A sanitizer build's programs take several times as long over a
    // picture: the wait for one widens as their clock bound does.
    static constexpr qint64 WaitBoundMs = 30000 * (PictureProcess::ClockBoundMs / 8000);
    // WaitBoundMs as this run holds a picture to it: scaled as the clock
    // bound is (picturebudget.h), so that a wait for a program stays longer
    // than a program's time at a picture.
    static qint64 waitBoundMs();

    using Done = std::function<void(const PictureOutcome &outcome)>;

    static PictureQueue &instance();

    // Queues a whole picture, whose bytes claim holds in the room (and whose
    // source it names) until a program takes it; done is called once, from
    // the event loop, with the program's answer at most maximumPixels large,
    // or a refusal (Refused by the program or the queue's bounds, Ended
    // where the program ended at it), unless context went before or
    // cancel() was called. fragment: of the picture's address
    // (pictureprotocol::isFragment), for an SVG's view, or empty. Returns a
    // ticket for cancel(), never 0.
    quint64 submit(const QByteArray &picture, qint64 maximumPixels, std::unique_ptr<PictureRoom::Claim> claim,
                   QObject *context, Done done, const QByteArray &fragment = QByteArray());
    // Forgets the picture: one still waiting leaves the queue; one at a
    // program is finished there, unwatched.
    void cancel(quint64 ticket);
    // A page of pictures is coming: spares start now, each serving no
    // source until it takes the first picture of one, so that the page's
    // pictures find them warm. As many as the recent pages' sources held at
    // once (one where none is known, at most sparesAtMost()), in free slots
    // or in place of another source's idle programs beyond its last one;
    // where they wait so already, nothing more starts.
    void expectPictures();
    // While the client starts, no spare starts (expectPictures(), a quiet
    // queue, a spare taken): a program starting beside the start (its
    // libraries, its sandbox) took the processor the start page needed on a
    // shared machine, and its spawn held the GUI thread before the page's
    // request. A picture that comes meanwhile still starts its own program.
    // releaseSpares() ends the hold (a second call does nothing); where a
    // page came meanwhile, its spares start once the queue has been quiet
    // QuietMs.
    void holdSpares();
    void releaseSpares();
    // Spares a page may find waiting: up to one less than all programs, as
    // a source takes at most that many.
    static int sparesAtMost();
    // Once pages come, a queue quiet this long (nothing waiting, nothing
    // at work) readies the next page's spares: in place of the idle
    // programs beyond each source's last, so that they are warm when the
    // next page's pictures come rather than start with them. Not at once:
    // programs starting while the engine draws the page its pictures came
    // to slowed that drawing by half on a shared machine.
    static constexpr int QuietMs = 500;

    // Pictures waiting for a program.
    int waiting() const { return int(m_waiting.size()); }
    // Programs at a picture now, in all and for one source.
    int atWork() const;
    int atWork(const PictureSource &source) const;
    // Programs running, at work or idle.
    int running() const;
    // Whether the program cannot start for now (ProgramStartBackoff): the
    // pictures that come are refused with why until the pause is over.
    bool cannotStart() const { return m_backoff.cannotStart(); }

private:
    struct Entry
    {
        quint64 ticket = 0;
        QByteArray picture;
        // The picture's bytes, once they went to the program.
        qint64 bytes = 0;
        qint64 maximumPixels = 0;
        QByteArray fragment;
        qint64 queuedMs = 0;
        QString source;
        std::unique_ptr<PictureRoom::Claim> claim;
        // Handed once more to a fresh program, where the one it went to had
        // gone before reading it.
        bool handedAgain = false;
        QPointer<QObject> context;
        Done done;
    };
    struct Slot
    {
        PictureProcess *process = nullptr;
        // The source its program serves, once it took a picture.
        bool assigned = false;
        QString source;
        // Since when its program waits for a picture, and when it was
        // handed the one it is at.
        qint64 idleSinceMs = 0;
        qint64 handedMs = 0;
        // Its program answered a picture before.
        bool warm = false;
        // The picture it is at; its done is dropped when cancelled.
        Entry current;

        bool isFree() const { return current.ticket == 0 && !(process && process->isBusy()); }
        bool hasLiveProgram() const { return process && !process->hasEnded(); }
    };

    explicit PictureQueue(QObject *parent);
    ~PictureQueue() override;

    void dispatch();
    // The waiting picture whose source's turn it is; end() where no waiting
    // source may take a program now.
    std::deque<Entry>::iterator next();
    // The free slot for a picture of source, of which waits pictures wait:
    // its own idle program, a spare, no program, or else another source's
    // idle program, which ends where take; null where none is free or the
    // source is to wait for its own.
    Slot *slotFor(const QString &source, int waits, bool take);
    // Ends the slot's program, unwatched; the slot serves no source.
    void endProgram(Slot &slot);
    Slot &startProgram(Slot &slot);
    // Whether a program may start now: not within the pause after a failed
    // start, and, while trying after one, no other program is on its way
    // to its first answer.
    bool mayStartProgram() const;
    // Programs for no source yet, until wanted wait so: in slots without
    // one, or, endingAnother, in place of another source's idle one (the
    // source's last only for the first spare).
    void startSpares(int wanted, bool endingAnother);
    int spares() const;
    // The live programs serving source, besides that slot's.
    int programsOf(const QString &source, const Slot *besides = nullptr) const;
    void readySpares();
    // Ends a spare started with another program file than the one named now
    // (tests name one of theirs).
    void dropStaleSpare();
    // Ends the programs idle past IdleBoundMs.
    void endIdle();
    void watchIdle();
    int atWork(const QString &source) const;
    void refuseExpired();
    // Refuses every waiting picture, with why, while no program can start.
    void refuseWhileNoProgram();
    void onFinished(Slot *slot, const PictureOutcome &outcome);
    void onEnded(Slot *slot);
    // A source that waits for nothing and is at no program leaves no trace.
    void forgetIfIdle(const QString &source);
    // Calls the entry's done (from the event loop already).
    static void deliver(Entry &&entry, const PictureOutcome &outcome);
    // Hands the C library's free pages back to the system after a picture
    // of at least ReturnFreedAboveBytes went through.
    static constexpr qint64 ReturnFreedAboveBytes = 1024 * 1024;
    static void returnFreedBytes(qint64 bytes);

    // In the order they came.
    std::deque<Entry> m_waiting;
    PictureTurns m_turns;
    std::vector<Slot> m_slots;
    QTimer m_expiry;
    QTimer m_idleCheck;
    QTimer m_quiet;
    qint64 m_quietSinceMs = 0;
    quint64 m_nextTicket = 1;
    PictureSpares m_spares;
    PictureCosts m_costs;
    ProgramStartBackoff m_backoff;
    bool m_sparesHeld = false;
};
