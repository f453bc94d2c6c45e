/*
 * Keeps two steps of entering a class, document recovery and the message channel's join, as plain
 * flags. The slots write them as events come in, and the header's inline getters read the
 * channel's part back.
 */
#include "business/joinstatehandler.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/notificationcenter.h"

#include <QDebug>

bool JoinStateHandler::isClassInactive() const
{
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    // A missing client context counts as no class, so callers need no null check of their own.
    return !entry || !entry->isActive();
}

void JoinStateHandler::recoverDocFinished(bool ok)
{
    if (recoverWaitTimer != 0) {
        killTimer(recoverWaitTimer);
        recoverWaitTimer = 0;
    }
    if (isClassInactive()) {
        return;
    }
    qDebug().nospace() << "JoinStateHandler::recoverDocFinished:" << ok;
    recoverOk = ok;
    recoverFinished = true;
    emit NotificationCenter::instance()->signal_enable_user_operate(true);
}

void JoinStateHandler::channelJoin()
{
    if (isClassInactive()) {
        return;
    }
    qDebug("JoinStateHandler:channel join");
    // A new join clears the previous outcome, so a rejoin does not show the former success while
    // it is still running.
    channelStarted = true;
    channelFinished = false;
    channelOk = false;
}

void JoinStateHandler::channelJoinFinished(bool success)
{
    if (isClassInactive()) {
        return;
    }
    qDebug().nospace() << "JoinStateHandler:channel join finished:" << success;
    channelFinished = true;
    channelOk = success;
}
