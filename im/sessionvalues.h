#pragma once

#include <QString>

// The values the command sessions fill into their commands, read from the
// client context (empty without a current user or class).
namespace sessionvalues {

QString userId();
QString userName();
QString userRole();
// The current class's lesson id.
QString roomId();

} // namespace sessionvalues
