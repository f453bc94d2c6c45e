#include "classroom/cobaltplugincontext.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/notificationcenter.h"
#include "classboard/user.h"

#include <QtDebug>

CobaltPluginContext::CobaltPluginContext() = default;

CobaltPluginContext::~CobaltPluginContext() = default;

void CobaltPluginContext::checkRoomStatus(const ClassEntry *classEntry)
{
    if (!classEntry) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (classEntry->status() != ClassEntry::StatusOngoing || (user && user->isAssistant())) {
        emit NotificationCenter::instance()->signal_classStatusUpdated(classEntry);
        return;
    }
    qInfo() << "CobaltPluginContext::checkRoomStatus:request start class";
    emit NotificationCenter::instance()->signal_startClassReq(classEntry);
}
