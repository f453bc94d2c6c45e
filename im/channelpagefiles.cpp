/*
 * Works out where the chat page and its signalling server are found, and puts the page's
 * compiled-in files on disk and takes them off again. Local addresses are built on the application
 * data folder, remote ones on entries looked up in HostUrlCenter. The https server address is
 * derived from the plain one, so both share its trailing slash, and an empty text passes through
 * each step as the sign of failure.
 */
#include "channelpagefiles.h"

#include "model/hosturlcenter.h"
#include "foundation/fileutils.h"

#include <QFile>

namespace {

// Each name begins with "/", so the target folder is given without a trailing slash.
struct PageFile
{
    const char *resource;
    const char *name;
};

const PageFile pageFiles[] = {
    {":/html/chatscript/webroot-dev/assets/namespace/control.html", "/control.html"},
    {":/js/chatscript/webroot-dev/assets/namespace/controlchannel.js", "/controlchannel.js"},
    {":/js/chatscript/webroot-dev/assets/namespace/mainentry.js", "/mainentry.js"},
    {":/js/chatscript/webroot-dev/assets/namespace/socket.io.js", "/socket.io.js"},
    {":/js/chatscript/webroot-dev/assets/namespace/channelutils.js", "/channelutils.js"},
};

} // namespace

// The page resources live in a static library: make sure they are registered.
static void initControlPageResources()
{
    // The macro declares a function of the global namespace, so this call has to stay outside the
    // unnamed namespace above.
    Q_INIT_RESOURCE(controlpage);
}

QString localAssetsPath()
{
    QString dataDir;
    if (!ensureAppDataDir(dataDir)) {
        return QString();
    }
    const QString assets = dataDir + QStringLiteral("/assets");
    return utility::makeDir(assets) ? assets : QString();
}

QString localControlPageUrl()
{
    const QString assets = localAssetsPath();
    return assets.isEmpty() ? QString() : assets + QStringLiteral("/control.html");
}

QString imPageUrl()
{
    return HostUrlCenter::instance()->url(QStringLiteral("imPageUrl"));
}

QString imPageHttpUrl()
{
    QString url = imPageUrl();
    return url.replace(QStringLiteral("https"), QStringLiteral("http"));
}

QString imServerUrl()
{
    const QString url = HostUrlCenter::instance()->url(QStringLiteral("imserverUrl"));
    return url.isEmpty() ? url : utility::withTrailingSlash(url);
}

QString imServerHttpsUrl()
{
    QString url = imServerUrl();
    if (url.isEmpty()) {
        return url;
    }
    // The colon in the pattern leaves an address that is https already as it was. The port is then
    // cut at the last colon: an ending "com:8080/" becomes "com/", while other hosts keep their
    // port.
    url.replace(QStringLiteral("http:"), QStringLiteral("https:"));
    if (url.contains(QStringLiteral("com:"))) {
        url = url.left(url.lastIndexOf(QLatin1Char(':'))) + QLatin1Char('/');
    }
    return url;
}

bool ChannelPageFiles::releaseFiles(const QString &dir)
{
    // Must come before the first copy, which reads from the ":/" paths registered here.
    initControlPageResources();
    for (const PageFile &file : pageFiles) {
        if (!utility::copyTextFile(QLatin1String(file.resource), dir + QLatin1String(file.name))) {
            return false;
        }
    }
    return true;
}

bool ChannelPageFiles::checkFiles(const QString &dir)
{
    for (const char *name : {"/control.html", "/controlchannel.js", "/mainentry.js", "/socket.io.js"}) {
        if (!QFile::exists(dir + QLatin1String(name))) {
            return false;
        }
    }
    return true;
}

void ChannelPageFiles::deleteFiles(const QString &dir)
{
    utility::clearDirectory(dir);
}
