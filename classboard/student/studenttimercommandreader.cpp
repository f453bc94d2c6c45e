/*
 * Drives the student's countdown window from the teacher's timer commands. receive() keeps the raw
 * text in m_text while the reader works, and the reader calls the handler registered for the
 * command in the constructor. start() and sync() may open a window; pause(), resume() and close()
 * act only on one that is already open. The window is reached through the board's slot each time,
 * so a window that was deleted simply counts as none open.
 */
#include "classboard/student/studenttimercommandreader.h"

#include "classboard/student/studentclassboard.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "preview/mainwindowpreviewframe.h"
#include "tools/timer/timerdialog.h"
#include "widgets/mainwindowbase.h"

#include <QtDebug>

namespace {

// "index" arrives as text and is read base 10.
int timerIndex(const ClassBoardCommand &c)
{
    // Text that is not a whole decimal number gives 0, toInt()'s result on failure.
    return c.text(QStringLiteral("index")).toInt(nullptr, 10);
}

// A state the teacher's timer was in: "start" runs, "pause" pauses.
void applyRunState(TimerDialog *dialog, const QString &state)
{
    // Any other state leaves the countdown as the caller has set it.
    if (state == QLatin1String("start"))
        dialog->startCountdown();
    else if (state == QLatin1String("pause"))
        dialog->pauseCountdown();
}

} // namespace

StudentTimerCommandReader::StudentTimerCommandReader(StudentClassBoard &board, QPointer<QWidget> &dialog)
    : m_board(board)
    , m_dialog(dialog)
    , m_reader(ClassBoardCommandReader::Timer, QStringLiteral("StudentClassBoard::onRecievedTimerCmd"))
{
    using Handler = void (StudentTimerCommandReader::*)(const ClassBoardCommand &, const QString &);
    static const struct
    {
        const char *cmd;
        Handler handler;
    } handlers[] = {
        {"start", &StudentTimerCommandReader::start},
        {"pause", &StudentTimerCommandReader::pause},
        {"continue", &StudentTimerCommandReader::resume},
        {"close", &StudentTimerCommandReader::close},
        {"sync", &StudentTimerCommandReader::sync},
    };
    for (const auto &entry : handlers) {
        // m_text is read when a command arrives, not when the handler is registered, so each call
        // gets the text of the current receive(). The lambda keeps this, so the reader must stay
        // at its address.
        m_reader.on(QString::fromLatin1(entry.cmd),
                    [this, handler = entry.handler](const ClassBoardCommand &c) { (this->*handler)(c, m_text); });
    }
}

void StudentTimerCommandReader::receive(const QString &command, const QString &version)
{
    const User *user = ClientContext::instance() ? ClientContext::instance()->currentUser() : nullptr;
    // Set anew for each command, as the current user may have changed since the last one, and
    // before receive(), which compares the addressee with it.
    m_reader.setOwnUserId(user ? user->id() : QString());
    m_text = command;
    m_reader.receive(command, version);
    m_text.clear();
}

TimerDialog *StudentTimerCommandReader::dialog() const
{
    // The slot holds a plain QWidget; an empty slot and a widget of another class both give null.
    return qobject_cast<TimerDialog *>(m_dialog.data());
}

TimerDialog *StudentTimerCommandReader::indexedDialog(const ClassBoardCommand &c) const
{
    TimerDialog *open = dialog();
    if (open)
        open->setTimerIndex(timerIndex(c));
    return open;
}

TimerDialog *StudentTimerCommandReader::openDialog(int index)
{
    auto *dialog = new StudentTimerDialog(&m_board);
    // Closing deletes the window, which empties the slot, so the next start or sync opens a new
    // one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    dialog->setTimerIndex(index);
    dialog->setAnchorWidget(m_board.sliderFrame());
    dialog->initFrame();
    dialog->showCentered();
    MainWindowBase *window = MainWindowBase::instance();
    // Hidden, not closed: the window stays in the slot, and the caller still sets its seconds and
    // its state.
    if (window && window->isMinimized())
        dialog->hide();
    return dialog;
}

void StudentTimerCommandReader::start(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerStartCommand: " + text;
    const int index = timerIndex(c);
    const int seconds = c.number(QStringLiteral("seconds"));
    TimerDialog *open = dialog();
    if (!open) {
        open = openDialog(index);
        open->setSeconds(seconds);
        open->startCountdown();
        return;
    }
    open->setTimerIndex(index);
    // An open window is reused. If 12 seconds are left when a start for 60 comes, the old
    // countdown is reset first and the new one begins at 60.
    open->resetCountdown();
    open->setSeconds(seconds);
    open->startCountdown();
}

void StudentTimerCommandReader::pause(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerPauseCommand" + text;
    TimerDialog *open = indexedDialog(c);
    if (open && open->state() != TimerDialog::Stopped)
        open->pauseCountdown();
}

void StudentTimerCommandReader::resume(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerContinueCommand" + text;
    TimerDialog *open = indexedDialog(c);
    // A countdown that is not paused is left alone, because this command reads no seconds to start
    // from; its index has been updated all the same.
    if (open && open->state() == TimerDialog::Paused)
        open->startCountdown();
}

void StudentTimerCommandReader::close(const ClassBoardCommand &, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerCloseCommand" + text;
    if (TimerDialog *open = dialog())
        open->closeFrame();
}

void StudentTimerCommandReader::sync(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerSyncCommand" + text;
    const int index = timerIndex(c);
    const int seconds = c.number(QStringLiteral("seconds"));
    const QString state = c.text(QStringLiteral("state"));
    TimerDialog *open = dialog();
    if (!open) {
        // Checked before openDialog(), or a window would appear for a timer the teacher has
        // already closed.
        if (state == QLatin1String("close"))
            return;
        open = openDialog(index);
        open->setSeconds(seconds);
        // With 45 seconds and "pause" the new window is set to 45 and paused without having been
        // started.
        applyRunState(open, state);
        return;
    }
    open->setTimerIndex(index);
    open->resetCountdown();
    open->setSeconds(seconds);
    if (state == QLatin1String("close"))
        open->closeFrame();
    else
        applyRunState(open, state);
}
