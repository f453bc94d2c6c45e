/*
 * Keeps one down flag for the channel and one for the scribble connection, and reports a restored
 * network only when both are clear. A disconnect reports the loss at once; a reconnect counts only
 * if its own flag was set. The toast opens for a channel loss alone, while either reconnect may
 * close it.
 */
#include "connectstatehandler.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "widgets/toasttipmanager.h"

ConnectStateHandler::~ConnectStateHandler()
{
    reset();
}

void ConnectStateHandler::start()
{
    started = true;
    closeTip();
    qInfo("ConnectStateHandler::start");
}

void ConnectStateHandler::reset()
{
    started = false;
    // Both flags are set only while started, so clearing them here lets the next start begin with
    // both connections counted as up.
    scribbleDisconnected = false;
    channelDisconnected = false;
    closeTip();
    qInfo("ConnectStateHandler::reset");
}

void ConnectStateHandler::onChannelDisconnect()
{
    qInfo("ConnectStateHandler::onChannelDisconnect");
    if (!started) {
        return;
    }
    channelDisconnected = true;
    showTip();
    emit NotificationCenter::instance()->signal_net_disconnect(true);
}

void ConnectStateHandler::onChannelReconnect()
{
    if (!started) {
        return;
    }
    qInfo("ConnectStateHandler::onChannelReconnect");
    if (!channelDisconnected) {
        return;
    }
    channelDisconnected = false;
    // With scribble still down the loss stands, and the toast id is kept until onScribbleReconnect
    // completes the recovery or reset ends it.
    if (scribbleDisconnected) {
        return;
    }
    closeTip();
    emit NotificationCenter::instance()->signal_net_disconnect(false);
}

void ConnectStateHandler::onScribbleDisconnect()
{
    if (!started) {
        return;
    }
    qInfo("ConnectStateHandler::onScribbleDisconnect");
    scribbleDisconnected = true;
    emit NotificationCenter::instance()->signal_net_disconnect(true);
}

void ConnectStateHandler::onScribbleReconnect()
{
    if (!started) {
        return;
    }
    qInfo("ConnectStateHandler::onScribbleReconnect");
    if (!scribbleDisconnected) {
        return;
    }
    scribbleDisconnected = false;
    if (channelDisconnected) {
        return;
    }
    closeTip();
    emit NotificationCenter::instance()->signal_net_disconnect(false);
}

void ConnectStateHandler::showTip()
{
    // A repeated disconnect keeps the toast already recorded.
    if (tipId > 0) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!entry || (entry->status() != 1 && entry->status() != 2)) {
        return;
    }
    tipId = showToast(1, QStringLiteral("reconnecting"), 5000);
}

void ConnectStateHandler::closeTip()
{
    if (tipId > 0) {
        closeToast(tipId);
        tipId = 0;
    }
}
