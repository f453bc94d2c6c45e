#pragma once

#include <QString>

// Addresses of the message channel page and its signalling server. Each gives
// an empty text when the address cannot be made.

// "<application data>/assets", made when missing.
QString localAssetsPath();
// The local copy of the page: localAssetsPath() + "/control.html".
QString localControlPageUrl();
// The remote page as configured ("imPageUrl"), and the same over http.
QString imPageUrl();
QString imPageHttpUrl();
// The signalling server ("imserverUrl") ending in "/", and its https form
// without the port of a "com" host.
QString imServerUrl();
QString imServerHttpsUrl();

// The page files kept in the compiled resources, written into the assets
// folder just for the time the local page loads.
class ChannelPageFiles
{
public:
    // Copies the five files in order; false at the first copy that fails
    // (files copied before stay).
    static bool releaseFiles(const QString &dir);
    // The page, its two main scripts and the socket.io client exist.
    static bool checkFiles(const QString &dir);
    // Every file under the folder, recursively; folders stay.
    static void deleteFiles(const QString &dir);
};
