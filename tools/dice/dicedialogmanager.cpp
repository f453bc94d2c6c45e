#include "tools/dice/dicedialogmanager.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"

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

void DiceDialogManager::open()
{
    qInfo() << "DiceDialogManager::open";
}

void DiceDialogManager::reset()
{
    // The teacher's reset closes the students' dice too.
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    DefaultImSession *im = DefaultImSession::instance();
    if (user && user->isTeacher() && entry && im) {
        const QString close = QStringLiteral("{\"cmd\": \"close\",\"userid\":\"%1\",\"roomid\":\"%2\"}")
                                  .arg(utility::escapeJson(user->id()), utility::escapeJson(entry->id()));
        im->sendMessage(utility::makeApiCommand(QStringLiteral("dice"), close, QStringLiteral("1.0")), QString());
    }
    m_commands.clear();
}
