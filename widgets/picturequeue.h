#pragma once

#include "widgets/pictureprocess.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

// The pictures of every guarded view on their way to the picture program
// (PictureProcess), one process-wide queue: a warm program serves picture
// after picture, one at a time, and a program that ended is replaced by a
// fresh one at the next picture. The first program starts with the first
// picture, never before: nothing of the client waits for it.
//
// Bounds, so that one member's stream of slow or large pictures never holds
// the others' for ever, nor the client's memory:
// - a picture that waited longer than WaitBoundMs (on the Clock) for a
//   program is refused;
// - the pictures waiting hold at most WaitingBytesBound in all: a picture
//   beyond it is refused at once;
// - a program is at one picture at most PictureProcess::ClockBoundMs.
// GUI thread only.
class PictureQueue final : public QObject
{
    Q_OBJECT

public:
    // Programs that run at once, each at one picture. Two: a page of 100
    // icons of 2 KB loads in about 1.1 times what it took when the engine
    // decoded the icons itself (bench_guardedpictures); one program makes
    // the page wait on its round trips, and each more program may cost the
    // machine another program's memory bound.
    static constexpr int Programs = 2;
    // A sanitizer build's programs take several times as long over a
    // picture: the wait for one widens as their clock bound does.
    static constexpr qint64 WaitBoundMs = 30000 * (PictureProcess::ClockBoundMs / 8000);
    static constexpr qint64 WaitingBytesBound = 64 * 1024 * 1024;

    using Done = std::function<void(const PictureOutcome &outcome)>;

    static PictureQueue &instance();

    // Queues a whole picture; done is called once, from the event loop, with
    // the program's answer at most maximumPixels large, or a refusal (Refused
    // by the program or the queue's bounds, Ended where the program ended at
    // it), unless context went before or cancel() was called. Returns a
    // ticket for cancel(), never 0.
    quint64 submit(const QByteArray &picture, qint64 maximumPixels, QObject *context, Done done);
    // Forgets the picture: one still waiting leaves the queue; one at a
    // program is finished there, unwatched.
    void cancel(quint64 ticket);

    // Pictures waiting for a program, and their bytes.
    int waiting() const { return int(m_waiting.size()); }
    qint64 waitingBytes() const { return m_waitingBytes; }
    // Programs at a picture now.
    int atWork() const;

private:
    struct Entry
    {
        quint64 ticket = 0;
        QByteArray picture;
        qint64 maximumPixels = 0;
        qint64 queuedMs = 0;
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
    void refuseExpired();
    void onFinished(Slot *slot, const PictureOutcome &outcome);
    void onEnded(Slot *slot);
    // Calls the entry's done now (from the event loop already), or later
    // from it (inside submit()).
    static void deliver(Entry &&entry, const PictureOutcome &outcome);
    static void deliverLater(Entry &&entry, const PictureOutcome &outcome);

    std::deque<Entry> m_waiting;
    qint64 m_waitingBytes = 0;
    std::vector<Slot> m_slots;
    QTimer m_expiry;
    quint64 m_nextTicket = 1;
};
