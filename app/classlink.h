#pragma once

#include <QString>

class QUrl;

// Class links: "ovcr:" or "<application name>:" followed by a query whose
// items carry the app id, the user signature and the user and class records
// (JSON with apostrophes in place of double quotes).
namespace classlink {

// The scheme is "ovcr" or the application name, both compared lower-cased
// (a link keeps its meaning whether it arrives at start or forwarded).
bool hasClassLinkScheme(const QUrl &url);

// A JSON item value as the client reads it: apostrophes become double quotes.
QString itemJson(const QString &value);

// The user or class item's JSON: with encodedata "1" percent- and then
// Base64-decoded first.
QString decodeRecordItem(const QString &value, bool encoded);

// The argument as a log line may show it: for a link with a query, the items
// decoded and every secret (token, password, signatures) masked; any other
// text with its secrets masked.
QString maskedForLog(const QString &argument);

// A user signature as a log line may show it: masked unless empty.
QString maskedSignature(const QString &signature);

} // namespace classlink
