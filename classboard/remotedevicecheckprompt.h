#pragma once

#include <QObject>
#include <QPointer>

class ConfirmDialog;
class QDialog;
class QWidget;

// The device test on this member's board and the prompt through which a
// remote assistant asks the member for one. At most one test dialog and one
// prompt are open at a time. Both are modal and run their own event loops, in
// which the board that owns this object may be reset or destroyed: the calls
// that show one say when this object is gone afterwards.
// A QObject only so that it can tell its own destruction inside those loops.
// GUI thread only.
class RemoteDeviceCheckPrompt : public QObject
{
    Q_OBJECT

public:
    // Prompts are shown over promptParent, which outlives this object.
    explicit RemoteDeviceCheckPrompt(QWidget *promptParent);
    ~RemoteDeviceCheckPrompt() override;

    // The device test dialog on screen: the member's own test, or the one a
    // remote assistant runs on the member's devices. Null when none is open.
    QDialog *testDialog() const;
    // Runs the set-up dialog modally as the open test dialog and deletes it
    // once it closed. False when this object was destroyed meanwhile: the
    // caller must not touch it (nor its owner) then.
    bool runTestDialog(QDialog *dialog);
    // A remote assistant asks while a test runs: a step test becomes the
    // assistant's. True when it was the member's own until now.
    bool handTestToAssistant();

    enum class Answer { Accepted, Refused, Gone };
    // Whether the member lets a remote assistant check its devices. Gone when
    // this object was destroyed while the prompt was open.
    Answer ask();
    bool isAsking() const;
    // The assistant withdrew its request: closes an open prompt once. True
    // when a prompt was open and is closed now.
    bool withdraw();

private:
    QWidget *m_promptParent;
    QPointer<QDialog> m_testDialog;
    QPointer<ConfirmDialog> m_prompt;
};
