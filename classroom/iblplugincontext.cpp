#include "classroom/iblplugincontext.h"

IBLPluginContext::IBLPluginContext() = default;

IBLPluginContext::~IBLPluginContext() = default;
