#pragma once

#include <QString>

// The accounts the tests' business server issued: which member holds which
// token (or class code) and with which role. Every SignallingServer of the
// test process asks this book who a member is, as a deployment's signalling
// server asks the business server that issued the token; a member it does
// not know is refused. The member and peer helpers enrol the accounts they
// log in with; a test whose own client logs in enrols that user. Process-wide
// and thread-safe: the identity service answers on threads of its own.
class SignallingAccounts
{
public:
    // role: "teacher", "student", "assistant", "parent" or "1" to "4". A
    // member may hold several credentials (a token, a class code); the role
    // given last is the member's.
    static void enrol(const QString &userId, const QString &role, const QString &credential);
    // The "id", "type" and "token" of a user as the business server answers it.
    static void enrolUser(const QString &userJson);
    // The member's role ("1" to "4") when the credential is one of its own
    // (with or without the "Bearer " of an HTTP header); empty otherwise.
    static QString roleOf(const QString &userId, const QString &credential);
    // The role's number ("1" to "4"), empty for an unknown role.
    static QString roleNumber(const QString &role);
};
