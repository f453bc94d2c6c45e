#pragma once

#include "classroom/plugincontext.h"

#include <QPointer>

class ClassBoard;

// The plugin context of interactive lessons (class mode 1000).
class IBLPluginContext : public PluginContext
{
    Q_OBJECT

public:
    IBLPluginContext();
    ~IBLPluginContext() override;

    void checkRoomStatus(const ClassEntry *classEntry) override;

    // The teacher's class board of the lesson, once one was attached; null
    // for any other member.
    ClassBoard *teacherClassBoard() const;
    void setTeacherClassBoard(ClassBoard *board);

private:
    QPointer<ClassBoard> m_teacherClassBoard;
};
