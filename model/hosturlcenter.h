#pragma once

#include "foundation/safesingleton.h"

#include <QMap>
#include <QString>

// The main and backup line of every server-URL key. The URLs themselves are
// configuration values of the client context, read when asked for: the main
// line under the key, the backup line under the key followed by "backup".
// This holder only remembers which line each key uses. Every operation gives
// an empty text, false, or does nothing for an empty key. GUI thread only.
class HostUrlCenter : public ns_utils::SafeSingleton<HostUrlCenter>
{
    friend class ns_utils::SafeSingleton<HostUrlCenter>;

public:
    using ns_utils::SafeSingleton<HostUrlCenter>::instance;

    virtual ~HostUrlCenter();

    // The URL of the line selected for the key.
    QString url(const QString &key) const;
    // The URL of the line the key does not use now.
    QString otherLineUrl(const QString &key) const;
    QString mainLineUrl(const QString &key) const;
    // The backup line falls back to the main URL when it is not configured.
    QString lineUrl(const QString &key, bool backup) const;
    QString backupKey(const QString &key) const;
    bool hasBackupLine(const QString &key) const;
    // The backup line is selected and exists.
    bool isUsingBackup(const QString &key) const;

    // Toggles the key's line (a key never switched goes to backup), also when
    // it has no backup line; reports the change for every key but the report
    // server's own.
    void changeLine(const QString &key);
    // Selects the given line; reports only a real change.
    void changeLineManually(const QString &key, bool backup);

    // Marks a key whose own user chose its line, so that it no longer follows
    // the business line.
    void setPreferredLine(const QString &key, bool preferred);
    bool isPreferredLine(const QString &key) const;

    // Moves the secondary servers to the line the business server uses.
    void followBusinessLine();

private:
    HostUrlCenter();

    QMap<QString, bool> m_useBackup;
    QMap<QString, bool> m_preferredLine;
};
