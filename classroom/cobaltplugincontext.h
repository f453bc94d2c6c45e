#pragma once

#include "classroom/plugincontext.h"

// The plugin context of the Cobalt product line (profile "plugin.key" "cobalt").
class CobaltPluginContext : public PluginContext
{
    Q_OBJECT

public:
    CobaltPluginContext();
    ~CobaltPluginContext() override;

    void checkRoomStatus(const ClassEntry *classEntry) override;
};
