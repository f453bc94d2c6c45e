#pragma once

#include "widgets/uiresourcemanager.h"

#include <QString>

namespace devicetest {

// The UI table's text of a key; empty for a missing key or table.
inline QString uiText(const QString &key)
{
    UiResourceManager *resources = UiResourceManager::instance();
    return resources ? resources->getString(key) : QString();
}

inline QString uiText(const char *key)
{
    return uiText(QLatin1String(key));
}

} // namespace devicetest
