#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// The presentation profile: a JSON file beside the program (the configuration
// value "profile", default "profile.ini") whose top-level sections ("global",
// "default", "1vs1", "1vsN", "smallClass", "largeClass", "IBL") hold settings
// addressed by dotted keys such as "ui.scribble.layout".
//
// A key is looked up in the section of the current class mode and, when empty
// there, in "default". Until a file has parsed, every lookup gives the
// caller's default or an empty list and the next instance() reads the file
// again; once parsed it is never reloaded. GUI thread only.
class Profile : public QObject
{
    Q_OBJECT

public:
    // The process-wide profile; loads the file while it is not loaded yet.
    static Profile *instance();

    // Leaves are read as text: numbers as digits, booleans as "true"/"false".
    QString stringValue(const QString &key, const QString &defaultValue = QString()) const;
    QStringList stringList(const QString &key) const;

private:
    Profile() = default;

    void load();
    QString qualifyKey(const QString &key) const;
    QString rawValue(const QString &path, const QString &defaultValue) const;
    QStringList rawList(const QString &path) const;

    QString m_filePath;
    QString m_fileText;
    QVariant m_root;
    bool m_loaded = false;
};
