#pragma once

#include <QString>

// The two JSON texts that tell a channel page who the user is, which server to
// use and which room to enter, built from the client context's current user
// and class. No state; made on the stack.
class ChannelConfig
{
public:
    // "NULL" without a current user or class; empty when no server address
    // is known. A non-empty address replaces the configured server.
    QString getConfigStr(const QString &channelType, const QString &address) const;
    // Empty without a current class.
    QString getRoomInfoStr() const;
    // The text holds an apostrophe, a parenthesis or a comma.
    static bool hasSpecialChars(const QString &text);
};
