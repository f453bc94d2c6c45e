/*
 * Builds two JSON texts, one with the user and the channel settings, the other describing the
 * current room. Both read the client context at the time of the call and keep nothing, so a text
 * is as current as its last request. Name and avatar are always encoded the same way, and a marker
 * in the text tells the reader when that way is Base64.
 */
#include "channelconfig.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/jsonwriter.h"
#include "foundation/textutils.h"
#include "im/channelpagefiles.h"

#include <QVariantMap>

QString ChannelConfig::getConfigStr(const QString &channelType, const QString &address) const
{
    ClientContext *context = ClientContext::instance();
    User *user = context ? context->currentUser() : nullptr;
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    // The word "NULL" stands for a missing user or class, while an empty result further down means
    // that no server is known. Callers have to tell the two apart.
    if (!user || !entry) {
        return QStringLiteral("NULL");
    }

    // One flag covers both texts because one marker describes both: the name "Ann (A)" switches
    // the avatar to Base64 as well.
    const bool special = hasSpecialChars(user->name()) || hasSpecialChars(user->avatar());
    QString name = user->name();
    // Only the name is escaped, and before encoding, so the reader decodes to the escaped form:
    // a\b becomes a\\b and travels as "a%5C%5Cb".
    utility::escapeForScript(name);
    const auto encode = [special](const QString &text) {
        return special ? utility::toBase64(text) : utility::percentEncode(text);
    };

    QVariantMap userObject;
    userObject.insert(QStringLiteral("userid"), user->id());
    userObject.insert(QStringLiteral("username"), encode(name));
    // The object carries either a code or a token, never both.
    if (entry->isLiteWeightClassEntry()) {
        userObject.insert(QStringLiteral("code"), entry->command());
    } else {
        // Institution 0 gets the token with the scheme word in front, "Bearer abc" for "abc";
        // others get it bare.
        const QString bearer = entry->institutionId() == 0 ? QStringLiteral("Bearer ") : QString();
        userObject.insert(QStringLiteral("token"), QString(bearer + user->token()));
    }
    userObject.insert(QStringLiteral("role"), user->type());
    userObject.insert(QStringLiteral("avatar"), encode(user->avatar()));

    // An address passed in takes precedence over the configured server.
    const QString server = address.isEmpty() ? imServerUrl() : address;
    if (server.isEmpty()) {
        return QString();
    }

    JsonWriter writer;
    writer.setMap(QStringLiteral("user"), userObject);
    writer.setString(QStringLiteral("address"), server);
    // Only exactly "en" gives 1; every other language, an empty one included, gives 0.
    writer.setInt(QStringLiteral("language"), context->language() == QLatin1String("en") ? 1 : 0);
    writer.setInt(QStringLiteral("logmode"), context->configParam(QStringLiteral("imtestmode")).toInt());
    writer.setString(QStringLiteral("channeltype"), channelType);
    writer.setString(QStringLiteral("clientType"), QStringLiteral("win"));
    writer.setString(QStringLiteral("clientVersion"), context->version());
    // The member is left out otherwise, so its absence means percent encoding.
    if (special) {
        qInfo("ChannelConfig::getConfigStr:base64 encode");
        writer.setString(QStringLiteral("encodetype"), QStringLiteral("base64"));
    }
    return writer.toJsonString();
}

QString ChannelConfig::getRoomInfoStr() const
{
    ClientContext *context = ClientContext::instance();
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    // No user is needed here, unlike in getConfigStr, and the failure result is an empty text.
    if (!entry) {
        return QString();
    }
    const int status = entry->status();
    JsonWriter writer;
    writer.setString(QStringLiteral("roomid"), entry->lessonId());
    writer.setInt(QStringLiteral("classmode"), context->classMode());
    // Status 1 and 2 give play mode 1; any other, such as 0 or 3, gives 2.
    writer.setInt(QStringLiteral("playmode"), status == 1 || status == 2 ? 1 : 2);
    writer.setString(QStringLiteral("institutionid"), QString::number(entry->institutionId()));
    return writer.toJsonString();
}

bool ChannelConfig::hasSpecialChars(const QString &text)
{
    for (const QChar c : text) {
        // An apostrophe, either parenthesis or a comma is enough. An empty text has none and so
        // leaves percent encoding in force.
        if (c == QLatin1Char('\'') || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')) {
            return true;
        }
    }
    return false;
}
