/*
 * Maps a courseware address to a folder on disk and keeps an in-memory index of the folders that
 * hold a finished copy. The key is a hash of the address's directory path, so lookup, download
 * target and index entry agree without a stored table. The index is filled from disk by the first
 * lookup and afterwards grows as download tasks report success. Tasks are held in a map by id and
 * report back here, and their results go out as signals.
 */
#include "documents/web/webpptcachemanager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

WebPPTCacheManager::WebPPTCacheManager()
    : m_cacheRoot(QStandardPaths::standardLocations(QStandardPaths::CacheLocation).value(0) +
                  QStringLiteral("/pptcache"))
{
    // Lets queued connections and QVariant carry the error type under this name.
    qRegisterMetaType<eWebPPTCacheError>("eWebPPTCacheError");
}

WebPPTCacheManager *WebPPTCacheManager::instance()
{
    static WebPPTCacheManager manager;
    return &manager;
}

WebPPTCacheManager::UrlParts WebPPTCacheManager::splitUrl(const QString &url)
{
    UrlParts parts;
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    parts.schemePrefix = schemeEnd < 0 ? QString() : url.left(schemeEnd + 3);
    const QString rest = schemeEnd < 0 ? url : url.mid(schemeEnd + 3);
    const int firstSlash = rest.indexOf(QLatin1Char('/'));
    const int lastSlash = rest.lastIndexOf(QLatin1Char('/'));
    parts.host = firstSlash < 0 ? rest : rest.left(firstSlash);
    parts.directory =
        firstSlash < 0 || lastSlash <= firstSlash ? QString() : rest.mid(firstSlash + 1, lastSlash - firstSlash - 1);
    parts.lastSegment = lastSlash < 0 ? QString() : rest.mid(lastSlash);
    return parts;
}

QString WebPPTCacheManager::cacheKey(const QString &directory)
{
    return QString::fromLatin1(QCryptographicHash::hash(directory.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString WebPPTCacheManager::keyOfUrl(const QString &url)
{
    return cacheKey(splitUrl(url).directory);
}

bool WebPPTCacheManager::isCached(const QString &url)
{
    loadIndex();
    // Every address without a folder shares the key of the empty path: a copy
    // under it would stand for unrelated courseware.
    if (splitUrl(url).directory.isEmpty()) {
        return false;
    }
    return m_index.contains(keyOfUrl(url));
}

QString WebPPTCacheManager::localUrl(const QString &url)
{
    if (!isCached(url)) {
        return QString();
    }
    const QString folder = m_index.value(keyOfUrl(url));
    // The last segment still starts with its slash, so none is added between folder and file name.
    return QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + splitUrl(url).lastSegment;
}

bool WebPPTCacheManager::startCache(const QString &url, int &taskId)
{
    if (isCached(url)) {
        return false;
    }
    const UrlParts parts = splitUrl(url);
    if (parts.directory.isEmpty()) {
        qWarning().noquote() << "WebPPTCacheManager::startCache: no folder in the address, not cached";
        return false;
    }
    const QString key = cacheKey(parts.directory);
    const QString directoryAddress = parts.schemePrefix + parts.host + QLatin1Char('/') + parts.directory;
    const QString localRoot = QStringLiteral("%1/%2").arg(m_cacheRoot, key);
    // Written only once both refusals are passed: on false the caller's variable keeps its old
    // value.
    taskId = ++m_lastTaskId;
    // A task leaves the map from inside its own last step: it is deleted at
    // the next turn of the event loop.
    std::shared_ptr<WebPPTCacheTask> task(new WebPPTCacheTask(taskId, directoryAddress, localRoot, m_requestTimeoutMs),
                                          [](WebPPTCacheTask *t) {
                                              // Without an application object, as when the static
                                              // manager is destroyed after it, no event loop would
                                              // carry out a deferred delete.
                                              if (QCoreApplication::instance()) {
                                                  t->deleteLater();
                                              } else {
                                                  delete t;
                                              }
                                          });
    // Entered before the start, so that a report from the task finds it in the map.
    m_tasks.insert(taskId, task);
    task->start();
    return true;
}

WebPPTCacheTask *WebPPTCacheManager::task(int taskId) const
{
    // Null for an unknown id. The caller gets no ownership, and a successful task leaves the map
    // when it is done.
    return m_tasks.value(taskId).get();
}

void WebPPTCacheManager::onCacheTaskDone(int taskId, eWebPPTCacheError error)
{
    // This copy keeps the task alive after its removal from the map, until the signal has been
    // delivered to direct receivers.
    const std::shared_ptr<WebPPTCacheTask> task = m_tasks.value(taskId);
    if (error == eWebPPTCacheError_None && task) {
        const QFileInfo root(task->localRoot());
        // The folder's name is the cache key, as startCache built the path. Indexing comes before
        // the signal, so a receiver asking isCached already gets true.
        m_index.insert(root.fileName(), root.absoluteFilePath());
        m_tasks.remove(taskId);
    }
    emit signal_OnCacheDone(taskId, error);
}

void WebPPTCacheManager::onCacheTaskProgress(int taskId, int progress)
{
    qInfo().noquote() << QStringLiteral("onCacheTaskProgress[%1] progress: %2").arg(taskId).arg(progress);
    emit signal_OnCacheProgress(taskId, progress);
}

void WebPPTCacheManager::loadIndex()
{
    if (m_indexLoaded) {
        return;
    }
    QDir root(m_cacheRoot);
    if (!root.exists()) {
        root.mkpath(QStringLiteral("."));
    }
    const QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A folder without this file is left out of the index, so its courseware counts as not
        // cached and can be downloaded again.
        if (QFileInfo::exists(entry.absoluteFilePath() + QStringLiteral("/doc.html"))) {
            m_index.insert(entry.fileName(), entry.absoluteFilePath());
        }
    }
    m_indexLoaded = true;
}
