/*
 * Tells whether courseware is on disk by looking up the key of its address in an index of cache
 * folders. The index is filled once, so a folder that appears afterwards is not seen by isCached.
 */
#include "docs/webpptcachemanager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

WebPPTCacheManager::WebPPTCacheManager()
    : m_cacheRoot(QStandardPaths::standardLocations(QStandardPaths::CacheLocation).value(0) +
                  QStringLiteral("/pptcache"))
{}

WebPPTCacheManager *WebPPTCacheManager::instance()
{
    static WebPPTCacheManager manager;
    return &manager;
}

bool WebPPTCacheManager::isCached(const QString &url)
{
    loadIndex();
    return m_index.contains(keyOfUrl(url));
}

QString WebPPTCacheManager::keyOfUrl(const QString &url)
{
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    const QString rest = schemeEnd < 0 ? url : url.mid(schemeEnd + 3);
    const int firstSlash = rest.indexOf(QLatin1Char('/'));
    const int lastSlash = rest.lastIndexOf(QLatin1Char('/'));
    // For "host/a/b/x.html" after the scheme, the slashes at 4 and 8 give "a/b". With fewer than
    // two slashes there is no directory part, and such addresses share one key.
    const QString directory =
        firstSlash < 0 || lastSlash <= firstSlash ? QString() : rest.mid(firstSlash + 1, lastSlash - firstSlash - 1);
    return QString::fromLatin1(QCryptographicHash::hash(directory.toUtf8(), QCryptographicHash::Md5).toHex());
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
        if (QFileInfo::exists(entry.absoluteFilePath() + QStringLiteral("/doc.html"))) {
            // The folder name serves as the key unchanged, so it must equal the lower-case hex
            // that keyOfUrl returns.
            m_index.insert(entry.fileName(), entry.absoluteFilePath());
        }
    }
    m_indexLoaded = true;
}
