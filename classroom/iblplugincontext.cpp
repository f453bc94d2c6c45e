#include "classroom/iblplugincontext.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/classboard.h"
#include "classboard/notificationcenter.h"
#include "classboard/user.h"

#include <QtDebug>

IBLPluginContext::IBLPluginContext() = default;

IBLPluginContext::~IBLPluginContext() = default;

void IBLPluginContext::checkRoomStatus(const ClassEntry *classEntry)
{
    if (!classEntry) {
        return;
    }
    if (classEntry->status() == ClassEntry::StatusOngoing) {
        emit NotificationCenter::instance()->signal_startClassReq(classEntry);
    } else {
        emit NotificationCenter::instance()->signal_classStatusUpdated(classEntry);
    }
}

ClassBoard *IBLPluginContext::teacherClassBoard() const
{
    return m_teacherClassBoard;
}

void IBLPluginContext::setTeacherClassBoard(ClassBoard *board)
{
    m_teacherClassBoard = board;
}
