#pragma once

#include "classroom/plugincontext.h"

// The plugin context of interactive lessons (class mode 1000).
class IBLPluginContext : public PluginContext
{
    Q_OBJECT

public:
    IBLPluginContext();
    ~IBLPluginContext() override;

    void checkRoomStatus(const ClassEntry *classEntry) override;
};
