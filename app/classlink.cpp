/*
 * Recognises class links, decodes the records in them and prepares command-line arguments for
 * logging. maskedForLog uses the same decoding helpers as a reader of the link, so the log shows
 * what the client read, with secrets masked.
 */
#include "app/classlink.h"

#include "app/appentry.h"
#include "foundation/fileutils.h"
#include "foundation/secretmask.h"
#include "foundation/textutils.h"

#include <QUrl>
#include <QUrlQuery>

namespace classlink {

bool hasClassLinkScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) {
        return false;
    }
    // A set gAppName takes precedence over utility::appName().
    const QString name = gAppName.isEmpty() ? utility::appName() : gAppName;
    return scheme == QLatin1String("ovcr") || scheme == name.toLower();
}

QString itemJson(const QString &value)
{
    QString json = value;
    return json.replace(QLatin1Char('\''), QLatin1Char('"'));
}

QString decodeRecordItem(const QString &value, bool encoded)
{
    // The order undoes the encoding from the outside in; the quotes are changed last because the
    // apostrophes appear only after decoding.
    const QString text = encoded ? utility::fromBase64(utility::percentDecode(value)) : value;
    return itemJson(text);
}

QString maskedSignature(const QString &signature)
{
    return signature.isEmpty() ? signature : QStringLiteral("***");
}

QString maskedForLog(const QString &argument)
{
    const QUrl url(argument);
    // Plain text and file paths take this way out, since they have no query to split.
    if (!url.isValid() || !url.hasQuery() || url.scheme().isEmpty()) {
        return utility::maskSecrets(argument);
    }
    const QUrlQuery query(url);
    const bool encoded = query.queryItemValue(QStringLiteral("encodedata")) == QLatin1String("1");
    QString out = url.toString(QUrl::RemoveQuery) + QLatin1Char('?');
    const auto items = query.queryItems();
    for (int i = 0; i < items.size(); ++i) {
        const QString &key = items.at(i).first;
        QString value = items.at(i).second;
        if (key == QLatin1String("user") || key == QLatin1String("class")) {
            // Decoded before masking, as maskSecrets could not recognise a token inside Base64
            // text. Only these two items follow "encodedata".
            value = decodeRecordItem(value, encoded);
        } else {
            value = itemJson(value);
        }
        // The signature is a secret whatever item it came in.
        if (key == QLatin1String("usign")) {
            value = maskedSignature(value);
        }
        out += (i ? QStringLiteral("&") : QString()) + key + QLatin1Char('=') + utility::maskSecrets(value);
    }
    return out;
}

} // namespace classlink
