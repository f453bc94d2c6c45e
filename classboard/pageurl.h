#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The address of a service page opened with the class's identifiers: a base
// address followed by query items in the order they were added. Each value is
// percent-encoded exactly once, so "&", "#", "%2", spaces and non-ASCII texts
// in an id, a token or a class text reach the page as the value they were;
// a value that needs no encoding is sent byte for byte.
class PageUrl
{
public:
    explicit PageUrl(const QString &base);

    PageUrl &add(const QString &key, const QString &value);
    PageUrl &add(const QString &key, int value);

    // The base, "?", then "key=value" items joined by "&". The base is used
    // as given (it comes from the configuration, not from the class).
    QString toString() const;

    // Replaces a trailing "/" and one decimal digit of the address by "/"
    // and the number; an address without one comes back unchanged.
    static QString withPageNumber(const QString &url, int number);

private:
    QString m_base;
    QList<QPair<QString, QString>> m_items;
};
