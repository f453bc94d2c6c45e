#pragma once

#include <QString>

namespace ripcord {

// Sends one event text of the reporter to the report server ("common.gif",
// type "ripcord") when the rate filter lets it through. Never blocks.
void reportEvent(const QString &text);

// Sends a common tip of the given type and text without the rate filter.
void sendCommonTip(const QString &type, const QString &extra);

} // namespace ripcord
