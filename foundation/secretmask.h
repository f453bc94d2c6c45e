#pragma once

#include <QString>

namespace utility {

// The text with the value of every secret it carries replaced by "***": the
// members token, access_token, third_token, password, usign, sign and the
// media services' keys (appSignature, dynamicKey, recordingKey) of a JSON
// text, the same names as query items or "name=value" pairs (so also the
// command-line arguments "--token=" and "--password="), the same names
// labelling a value in a log line ("token: value"), and the credential after
// "Bearer". Names match in any letter case; the rest of the text, the
// names and the separators stay as they were. Safe on any thread.
QString maskSecrets(const QString &text);

} // namespace utility
