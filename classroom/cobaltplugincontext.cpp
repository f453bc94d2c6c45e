#include "classroom/cobaltplugincontext.h"

CobaltPluginContext::CobaltPluginContext() = default;

CobaltPluginContext::~CobaltPluginContext() = default;
