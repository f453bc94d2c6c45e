#pragma once

#include <QString>

// The values the command sessions fill into their commands, read from the
// client context (empty without a current user or class), and the JSON
// string forms they are written in.
namespace sessionvalues {

QString userId();
QString userName();
QString userRole();
// The current class's lesson id.
QString roomId();

// The text as a JSON string literal, escaped.
QString quoted(const QString &text);
// The number as a JSON string literal.
QString quotedNumber(int value);

} // namespace sessionvalues
