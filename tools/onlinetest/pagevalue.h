#pragma once

#include <QString>

// Values that other members send, on their way into a command or into a test
// page's script. A member's text must reach the page as data: whatever it
// holds, it never becomes script of its own.
namespace pagevalue {

// The text itself when it is one JSON value, byte for byte (so peers see what
// the page gave); otherwise the text as a JSON string literal.
QString jsonText(const QString &text);

// jsonText for a script: U+2028 and U+2029, which end a script's line but may
// stand raw inside JSON strings, become escape sequences.
QString scriptJson(const QString &text);

// Whether name is a dotted identifier ("window.globalStartTest"), the only
// form a page's callback is called under.
bool isCallbackName(const QString &name);

} // namespace pagevalue
