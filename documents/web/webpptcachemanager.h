#pragma once

#include "documents/web/webpptcachetask.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>

// The process-wide owner of the web courseware cache on disk: one folder per
// courseware directory under "<cache location>/pptcache", named by the cache
// key of the courseware's address. A folder holding "doc.html" is a complete
// copy. It answers whether an address has a copy and where it is, and runs
// the download tasks that make copies. GUI thread only.
class WebPPTCacheManager : public QObject
{
    Q_OBJECT

public:
    static WebPPTCacheManager *instance();

    // Whether a complete copy of the courseware at url is in the cache. The
    // folders are read on the first question of the run; copies made later in
    // the run enter through finished tasks. An address without a folder
    // (nothing between the host and the file) is never cached.
    bool isCached(const QString &url);
    // The file address of the cached copy: the folder's file URL followed by
    // the address's last segment, query kept. Empty when not cached.
    QString localUrl(const QString &url);

    // Starts a download task for the courseware's directory; false (and no
    // task) when a copy exists or the address has no folder. Task ids count
    // from 1 in a run.
    bool startCache(const QString &url, int &taskId);

    // Lower-case MD5 hex of the address's directory path: the path after the
    // host without its last segment, so that one directory served from other
    // hosts or under other file names shares its key.
    static QString keyOfUrl(const QString &url);

    QString cacheRoot() const { return m_cacheRoot; }

    // The longest a cache request may wait for data before it fails
    // (30000 ms); tests shorten it. Applies to tasks started later.
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    int requestTimeoutMs() const { return m_requestTimeoutMs; }

    // The task with this id while it exists: a running one, or a failed one,
    // whose record stays for the run.
    WebPPTCacheTask *task(int taskId) const;

    // Called by the tasks, on the GUI thread.
    void onCacheTaskDone(int taskId, eWebPPTCacheError error);
    void onCacheTaskProgress(int taskId, int progress);

signals:
    void signal_OnCacheDone(int cacheTaskID, eWebPPTCacheError e);
    void signal_OnCacheProgress(int cacheTaskID, int progress);

private:
    WebPPTCacheManager();
    void loadIndex();

    struct UrlParts
    {
        QString schemePrefix; // up to and including "://"
        QString host;
        QString directory;   // between the host and the last segment
        QString lastSegment; // from the last "/", query included
    };
    static UrlParts splitUrl(const QString &url);
    static QString cacheKey(const QString &directory);

    QHash<QString, QString> m_index; // key -> folder
    QMap<int, std::shared_ptr<WebPPTCacheTask>> m_tasks;
    bool m_indexLoaded = false;
    QString m_cacheRoot;
    int m_lastTaskId = 0;
    int m_requestTimeoutMs = 30000;
};
