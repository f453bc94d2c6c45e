#pragma once

#include <QString>

// Encodings and escapes for texts that travel: Base64, percent encoding, JSON
// and script string literals. Stateless; bytes are always UTF-8.
namespace utility {

QString toBase64(const QString &text);   // null stays null
QString fromBase64(const QString &text); // null or empty returned unchanged

// Every byte outside RFC 3986's unreserved set as "%XX" (upper-case hex).
QString percentEncode(const QString &text);

// Log lines leave the machine with every upload and must stay readable: a
// text longer than MaxLoggedChars keeps its first LoggedHeadChars characters
// followed by " ...[cut, <length> chars]". Shorter texts come back unchanged.
constexpr int MaxLoggedChars = 8192;
constexpr int LoggedHeadChars = 4096;
QString cutForLog(const QString &text);
// "%XX" sequences back to bytes; "+" stays "+".
QString percentDecode(const QString &text);

// For the inside of a JSON string literal assembled from a template.
QString escapeJson(const QString &text);
// The text as a JSON string literal, quotes included.
QString jsonQuoted(const QString &text);
// For the inside of a JavaScript string literal in either quote.
QString escapeJsString(const QString &text);
// Line feeds to five spaces, backslashes doubled, tabs removed; in place.
void escapeForScript(QString &text);
// "&", "<", ">" as entities; in place.
void escapeHtml(QString &text);

// {"api":"<api>", "command": <command>, "version": "<version>"}; command is JSON text.
QString makeApiCommand(const QString &api, const QString &command, const QString &version);

// True when a parameter name of two or more characters occurs twice; logs
// "error:repeat url param:<name>,<text>" then.
bool hasRepeatedUrlParam(const QString &urlOrQuery);

// Members "errorcode", "errormsg" and "errorcmd" of a JSON reply.
void parseErrorReply(const QString &json, int &errorCode, QString &errorMessage, QString &errorCommand);

QString formatNumber(double value, int precision);

} // namespace utility
