#include "tools/dice/dicedialogmanager.h"

#include <QWidget>
#include <QtDebug>

DiceDialogManager::DiceDialogManager(QWidget *parent)
    : QObject(parent)
{
}

void DiceDialogManager::setHostWidget(QWidget *host)
{
    m_host = host;
}

void DiceDialogManager::reciveDiceMessage(const QString &command)
{
    qInfo().noquote() << "DiceDialogManager::reciveDiceMessage:" + command.left(4096);
    m_commands << command;
}

void DiceDialogManager::reset()
{
    m_commands.clear();
}
