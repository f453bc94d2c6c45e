#pragma once

#include "widgets/pictures/pictureprocess.h"
#include "widgets/pictures/pictureroom.h"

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
// fresh one at the next picture. The first program starts with the first
// picture, never before: nothing of the client waits for it.
//
// Shared by source (PictureSource), so that one source's stream of slow or
// large pictures never holds another's (the class's own material beside a
// member's burst): a program that comes free takes the picture of the
// waiting source served longest ago, and one source is at ProgramsPerSource
// programs at most, so a program is always left for the others.
//
// Bounds, so that nothing waits for ever nor holds the client's memory:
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
    // Programs that run at once, each at one picture. Two for one source:
    // with one, a page of many icons waits on the program's round trips
    // (bench_guardedpictures sets a page of 100 beside a plain view's); and
    // one more, so that a source at its share leaves one to the others. Each
    // program may cost the machine another program's memory bound.
    static constexpr int Programs = 3;
    static constexpr int ProgramsPerSource = 2;
    // A sanitizer build's programs take several times as long over a
    // picture: the wait for one widens as their clock bound does.
    static constexpr qint64 WaitBoundMs = 30000 * (PictureProcess::ClockBoundMs / 8000);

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

    // Pictures waiting for a program.
    int waiting() const { return int(m_waiting.size()); }
    // Programs at a picture now, in all and for one source.
    int atWork() const;
    int atWork(const PictureSource &source) const;

private:
    struct Entry
    {
        quint64 ticket = 0;
        QByteArray picture;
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
        // The picture it is at; its done is dropped when cancelled.
        Entry current;
    };

    explicit PictureQueue(QObject *parent);
    ~PictureQueue() override;

    void dispatch();
    // The waiting picture whose source's turn it is; end() where every
    // waiting source is at its share of programs.
    std::deque<Entry>::iterator next();
    int atWork(const QString &source) const;
    void refuseExpired();
    void onFinished(Slot *slot, const PictureOutcome &outcome);
    void onEnded(Slot *slot);
    // A source that waits for nothing and is at no program leaves no trace.
    void forgetIfIdle(const QString &source);
    // Calls the entry's done (from the event loop already).
    static void deliver(Entry &&entry, const PictureOutcome &outcome);

    // In the order they came.
    std::deque<Entry> m_waiting;
    PictureTurns m_turns;
    std::vector<Slot> m_slots;
    QTimer m_expiry;
    quint64 m_nextTicket = 1;
};
