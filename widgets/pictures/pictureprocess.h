#pragma once

#include "widgets/pictures/drawnsvg.h"
#include "widgets/pictures/picturerefusal.h"
#include "widgets/pictures/programmessages.h"

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace platform::os {
class ChildProgram;
}

// What became of one picture handed to the picture program.
struct PictureOutcome
{
    enum class Kind {
        Answered, // bytes hold the program's own encoding of it
        Refused,  // the program read it and would not make a picture of it
        Ended,    // the program ended (or was ended) while at it
        Unread    // the program had gone before it read a byte of it: bytes
                  // hold the picture, for another program (where the
                  // program's start failed, PictureProcess::endedAtStart())
    };
    Kind kind = Kind::Ended;
    // "image/png", "image/jpeg" or "image/gif" (an animation) where
    // answered.
    QByteArray type;
    QByteArray bytes;
    // The picture's own size, where the program told it; invalid otherwise.
    QSize sourceSize;
    // The size of bytes.
    QSize size;
    // Where the picture was an SVG: how a page places the PNG of bytes, the
    // program's drawing of it.
    std::optional<DrawnSvg> drawnSvg;
    // Why it was refused or what ended the program, for a log line ("its
    // time bound (SIGXCPU)").
    QString reason;
    // Why the page is told it was not shown, where the queue or the program
    // knows better than its kind (Refused: not a picture; Ended: too costly).
    PictureRefusal refusal = PictureRefusal::None;
    // The program that answered or refused it; 0 otherwise. Its processor
    // time for the picture (all its threads'), in ms; -1 where not known.
    qint64 programId = 0;
    double processorMs = -1;
};
Q_DECLARE_METATYPE(PictureOutcome)

// One running picture program (LumoraPictures, see pictureprotocol.h), which
// decodes, scales and encodes one picture at a time in a process of its own,
// under its own bounds of processor time and memory. Started at the first
// picture; reads its answer as it comes, never waiting for it. A picture it
// is at longer than ClockBoundMs on the clock (Clock), from the moment it has
// the whole picture until its answer begins, less the time it waited for a
// processor that a busy machine did not give it, ends the program; so does
// one it is at longer than StarvedBoundMs at all. What
// the program says on its standard error reaches the client's log bounded
// and escaped (ProgramMessages), never the client's own standard error. Once
// the program has ended, for whatever reason, this object takes no picture
// any more: the next goes to a fresh one. GUI thread only.
class PictureProcess final : public QObject
{
    Q_OBJECT

public:
    // How long one picture may take on the clock, start of the program
    // included; the program ends itself past 4 s of processor time.
    // A sanitizer build's program runs several times slower, and its own
    // processor bound is widened with it.
#if defined(__SANITIZE_THREAD__)
    static constexpr qint64 ClockBoundMs = 5 * 8000;
#elif defined(__SANITIZE_ADDRESS__)
    static constexpr qint64 ClockBoundMs = 3 * 8000;
#else
    static constexpr qint64 ClockBoundMs = 8000;
#endif
    // What no picture outlasts, however busy the machine.
    static constexpr qint64 StarvedBoundMs = 12 * ClockBoundMs;
    // The clock bound this run holds a picture to: ClockBoundMs, as the
    // build's tests may scale it with the program's processor time
    // (picturebudget.h).
    static qint64 clockBoundMs();

    // The program's path: $LUMORA_PICTURE_PROGRAM where set (tests), else
    // LumoraPictures beside the client's own program.
    static QString programPath();

    explicit PictureProcess(QObject *parent = nullptr);
    // Ends a program still running (SIGKILL), without waiting for it: a
    // picture it is at goes with it.
    ~PictureProcess() override;

    // Whether it is at a picture.
    bool isBusy() const
    {
        return m_busy;
    }
    // Whether its program has ended: it takes no picture any more. A
    // program that ended while idle (killed, out of memory) counts at once,
    // before its end is reported, so that no picture goes to it.
    bool hasEnded() const;
    // The running program's id; 0 before its start and after its end.
    qint64 processId() const;
    // The program file it runs (programPath() at its start); empty before.
    const QString &programFile() const { return m_programFile; }
    // Whether its program ended of itself (or could not be run) before it
    // read a byte of any picture or answered one: its start failed (a bound,
    // its sandbox or Qt could not be set up, or it died on its way there),
    // whatever it was handed. Not where this ended it (a bound on the
    // clock). Known once it has ended, from finished() on; endReason() tells
    // why.
    bool endedAtStart() const { return m_endedAtStart; }
    const QString &endReason() const { return m_endReason; }

    // Starts the program before its first picture, so that the picture
    // finds it warm; decode() starts it otherwise. Once.
    void startProgram();

    // Hands the program a whole picture (at most
    // pictureprotocol::MaximumRequestBytes); the answer, at most maximumPixels
    // large, comes as finished(). Only while neither busy nor ended.
    // fragment: checked (pictureprotocol::isFragment), or empty.
    void decode(const QByteArray &picture, qint64 maximumPixels, const QByteArray &fragment = QByteArray());

signals:
    // Once for each decode(), from the event loop.
    void finished(const PictureOutcome &outcome);
    // The program is gone (after finished() for a picture it was at).
    void ended();

private:
    void start();
    // Writes what the program can take now of the request; the rest when
    // its input has room again.
    void writePending();
    void closeInput();
    void onOutput();
    void onErrorOutput();
    void onProgramFinished(int exitCode, int signal);
    void onTick();
    // Reads what came of the answer and takes it once all of it came; false
    // where it is not one.
    bool takeAnswer();
    // Ends the program, reporting why to a picture it is at.
    void endProgram(const QString &reason);
    // Whether the program read none of the request it was handed, though
    // some was written: all of it still waits in its input.
    bool requestUnread() const;
    void finishEnd();

    platform::os::ChildProgram *m_process = nullptr;
    QString m_programFile;
    // The writing end of the program's input, and what is still to go.
    int m_input = -1;
    QSocketNotifier *m_writable = nullptr;
    QByteArray m_request;
    QByteArray m_picture;
    qint64 m_written = 0;
    // What went of the request it is at, all parts.
    qint64 m_requestWritten = 0;
    // The program answered a picture, or read a byte of one.
    bool m_begun = false;
    // This ended the running program.
    bool m_killed = false;
    bool m_endedAtStart = false;
    // The picture it is at, for a fresh program where this one retires.
    QByteArray m_handed;
    // The program had gone when the request's first bytes were written,
    // retired before it started on the picture, or ended (not by this) with
    // all of the request still unread.
    bool m_goneBeforeRequest = false;
    ProgramMessages m_messages;
    QTimer m_tick;
    bool m_busy = false;
    bool m_ended = false;
    // Why the program was ended by us, for the report of its end.
    QString m_endReason;
    // What the page is told of the picture its end cost, where its end says
    // more than that it ended (a crash: no picture); None otherwise.
    PictureRefusal m_endRefusal = PictureRefusal::None;
    quint32 m_id = 0;
    qint64 m_maximumPixels = 0;
    qint64 m_startedMs = 0;
    // When the program had the whole request (0 before): its own time at
    // the picture runs from there, not while a busy client still wrote it.
    qint64 m_fedMs = 0;
    // The program's time spent waiting for a processor then, in ns; -1
    // where the system does not tell.
    qint64 m_startedWaitNs = -1;
    // And its time on a processor then, in ns.
    qint64 m_startedProcessorNs = -1;
    // The answer's header and its body, as they come.
    QByteArray m_answerHeader;
    QByteArray m_answer;
};
