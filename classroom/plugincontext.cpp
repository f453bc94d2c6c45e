#include "classroom/plugincontext.h"

PluginContext::PluginContext(QObject *parent)
    : QObject(parent)
{}

PluginContext::~PluginContext() = default;

void PluginContext::setSpeakingTime(int seconds)
{
    Q_UNUSED(seconds)
}
