#pragma once

#include <QString>

namespace ripcord {

// Whether a process of that executable name runs, compared without regard to
// case and with any ".exe" removed on both sides. This process never counts.
bool findProcessIdByName(const QString &executableName);

} // namespace ripcord
