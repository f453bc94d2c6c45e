#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

// The dice dialogs of the class board: takes the dice commands received
// over IM and keeps them for the dialogs over its host widget.
class DiceDialogManager : public QObject
{
    Q_OBJECT

public:
    explicit DiceDialogManager(QWidget *parent = nullptr);

    void setHostWidget(QWidget *host);
    QWidget *hostWidget() const { return m_host.data(); }
    void reciveDiceMessage(const QString &command);
    // The teacher opens the dice over the host widget.
    void open();
    // Closes the dice dialogs.
    void reset();

    QStringList receivedCommands() const { return m_commands; }

private:
    QPointer<QWidget> m_host;
    QStringList m_commands;
};
