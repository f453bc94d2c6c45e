/*
 * Assembles a page address from a base and key/value items held in a list, and can renumber an
 * address that ends in a page digit. The add() calls only store raw text and return the object, so
 * they can be chained; encoding waits until toString().
 */
#include "classboard/pageurl.h"

#include <QRegularExpression>
#include <QUrl>

PageUrl::PageUrl(const QString &base)
    : m_base(base)
{}

PageUrl &PageUrl::add(const QString &key, const QString &value)
{
    m_items.append({key, value});
    return *this;
}

PageUrl &PageUrl::add(const QString &key, int value)
{
    return add(key, QString::number(value));
}

QString PageUrl::toString() const
{
    QString url = m_base;
    QChar separator = QLatin1Char('?');
    for (const auto &item : m_items) {
        // Only the value is encoded, so a key must already be fit for a URL. The item ("id",
        // "a&b") becomes id=a%26b.
        url += separator + item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
        separator = QLatin1Char('&');
    }
    return url;
}

QString PageUrl::withPageNumber(const QString &url, int number)
{
    // Exactly one digit must follow the last slash: with number 12, "/3" becomes "/12", while
    // "/10" stays as it is.
    static const QRegularExpression trailingDigit(QStringLiteral("/[0-9]$"));
    QString result = url;
    return result.replace(trailingDigit, QLatin1Char('/') + QString::number(number));
}
