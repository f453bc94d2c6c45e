#pragma once

#include "tools/dice/dicedisplaydialog.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The dice of one class board, on every role's board. On the teacher's side
// it opens the dice window, announces the window ("open"), each roll
// ("start" with the number) and its closing ("close") to the class room; on
// the other sides it follows those commands. Commands of another room and
// the echo of one's own are ignored. Made by the board with the board as
// parent and its content frame as anchor. GUI thread only.
class DiceDialogManager : public QObject
{
    Q_OBJECT

public:
    explicit DiceDialogManager(QObject *parent = nullptr);

    // Parent and centring reference of the dialog; the main window when none.
    void setAnchorWidget(QWidget *widget);
    QWidget *anchorWidget() const { return m_anchor.data(); }

    // The teacher's start of the dice: closes an open dialog, tells the room
    // and shows a fresh one.
    void onClickDice();
    // A dice command received from the class room (the inner "command").
    void reciveDiceMessage(const QString &command);
    // Tells the room (teacher only) and closes the dialog.
    void reset();

    // The dialog while it is open, else null.
    DiceDisplayDialog *dialog() const { return m_dialog.data(); }

public slots:
    void slot_ondialogClose();
    void slot_onDiceNumberChanged(int number);

private:
    void showDiceDialog();
    void showDiceAnimation(int number);
    void closeDiceDialog();
    void sendOpenCommand();
    void sendStartCommand(int number);
    void sendCloseCommand();
    void sendCommand(const QString &command);

    QPointer<DiceDisplayDialog> m_dialog;
    QPointer<QWidget> m_anchor;
};
