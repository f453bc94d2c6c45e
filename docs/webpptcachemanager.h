#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// The process-wide owner of the web courseware cache on disk: one folder per
// courseware directory under "<cache location>/pptcache", named by the cache
// key of the courseware's address. A folder holding "doc.html" is a complete
// copy. GUI thread only.
class WebPPTCacheManager : public QObject
{
    Q_OBJECT

public:
    static WebPPTCacheManager *instance();

    // Whether a complete copy of the courseware at url is in the cache. The
    // folders are read on the first question of the run.
    bool isCached(const QString &url);

    // Lower-case MD5 hex of the address's directory path: the path after the
    // host without its last segment, so that one directory served from other
    // hosts or under other file names shares its key.
    static QString keyOfUrl(const QString &url);

    QString cacheRoot() const { return m_cacheRoot; }

private:
    WebPPTCacheManager();
    void loadIndex();

    QHash<QString, QString> m_index; // key -> folder
    bool m_indexLoaded = false;
    QString m_cacheRoot;
};
