/*
 * Keeps the notification target and the callback name for the derived classroom variants.
 */
#include "classroom/clientwebadapterplugin.h"

ClientWebAdapterPlugin::ClientWebAdapterPlugin(QObject *target, const QString &callbackName)
    : target(target)
    , callbackName(callbackName)
{}

ClientWebAdapterPlugin::~ClientWebAdapterPlugin() = default;
