#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class ConfirmDialog;
class DeviceController;
class QWidget;

// The student's answer to a co-hosting invitation: a modal prompt with
// "agree" and a "reject" button that counts the seconds down and answers for
// the student when they run out. One prompt at a time; a second invitation
// while one is open, or while another modal dialog is up, is answered "busy".
//
// The prompt's dialog is a child of the board's widget: when the board goes
// during the modal wait, the dialog goes with it and nothing is sent. GUI
// thread only.
class StreamTalkPrompt : public QObject
{
    Q_OBJECT

public:
    enum Answer { Agreed = 0, Refused = 1, TimedOut = 2, Busy = 3 };

    explicit StreamTalkPrompt(QWidget *dialogParent);
    // Closes a prompt still in its modal loop.
    ~StreamTalkPrompt() override;

    // Shows the prompt, plays the invitation sound through devices (when
    // given) and waits for the answer. A refusal or a time-out tells the
    // stream service why; a withdrawn prompt tells it nothing.
    int ask(DeviceController *devices);
    // The invitation was withdrawn or the class reset: closes the prompt
    // without an answer from the student.
    void cancel();

    // The prompt while it is open, else null.
    ConfirmDialog *dialog() const;
    int secondsLeft() const { return mSeconds; }
    // Config "lianMaiPromptTime" when it reads as a positive integer, else 10.
    static int configuredSeconds();

private:
    void tick();
    void stopCountdown();

    QWidget *mDialogParent;
    QPointer<ConfirmDialog> mDialog;
    QTimer mCountdown;
    int mSeconds = 0;
};
