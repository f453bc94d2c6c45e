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
// Every string in the value (object keys excepted), at any depth.
QJsonValue withBoundedPictures(const QJsonValue &value);
// JSON text of any value, its strings rewritten (its keys and numbers as
// they were; U+2028 and U+2029 escaped, so it may stand in a script); text
// that is no JSON as a string.
QString withBoundedPicturesInJson(const QString &json);

} // namespace memberstrings
