#pragma once

#include <QJsonValue>
#include <QString>

// What a member wrote, or a server relays from one (a name, an avatar's
// address, a chat line, an entry of the rank), as it may go into a page of
// ours: every data: address in it is moved to the scheme of inline pictures,
// which the page's network manager answers bounded like a picture from a
// server (PictureBoundNetworkManager); every blob: or filesystem: address is
// dropped (it can name nothing of the page's, and the engine would read it
// itself). A scheme is found as a URL parser finds it: in any case, with
// tabs and line breaks inside, after anything that cannot be part of a
// longer scheme. Everything else of the text stays as it was. Every place
// where the client hands a member's text to a page passes it through here
// before it escapes it for the page.
namespace memberstrings {

QString withBoundedPictures(const QString &text);
// Every string in the value (object keys excepted), at any depth: for a
// value the caller still holds, before it is written as text.
QJsonValue withBoundedPictures(const QJsonValue &value);
// JSON text of any value, its strings rewritten, keys included. Only a
// string that changes is written anew (U+2028 and U+2029 escaped, so that it
// may stand in a script); the rest of the text stays byte for byte. Text
// that is no JSON is rewritten as a string.
QString withBoundedPicturesInJson(const QString &json);

} // namespace memberstrings
