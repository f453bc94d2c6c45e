#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Collects members and prints them as compact JSON, names in ascending order.
class JsonWriter
{
public:
    void setInt(const QString &key, int value);
    void setString(const QString &key, const QString &value);
    void setMap(const QString &key, const QVariantMap &value);
    void setBool(const QString &key, bool value);
    // A JSON array of the values, in their order; strings stay strings.
    void setArray(const QString &key, const QVariantList &values);
    void setStringArray(const QString &key, const QStringList &values);
    void clear();

    // "{}" when empty.
    QString toJsonString() const;

private:
    QVariantMap m_members;
};
