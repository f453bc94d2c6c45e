#pragma once

#include <QString>

namespace utility {

// Switches the "/en/" or "/zh/" part of a web-page URL to the client's current
// UI language ("/zh/" for "ch", else "/en/"). A null pointer does nothing.
void localizeUrl(QString *url);

} // namespace utility
