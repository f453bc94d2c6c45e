/*
 * Counts the users of the media library, so that the first acquire() starts it and the last
 * release() shuts it down. Each successful acquire() needs one release().
 */
#include "stream/sdkbase/vedramediasdkholder.h"

#include "foundation/fileutils.h"
#include "platform/vedramedia/vedramediasdk.h"
#include "stream/streamcontext.h"

#include <QDebug>
#include <QDir>

// COM, which the library needs on Windows around its life, has no
// counterpart here.
namespace {
int users = 0;
} // namespace

bool VedraMediaSdkHolder::acquire()
{
    if (users > 0) {
        ++users;
    } else {
        setLogFile();
        // A failed start leaves the count at 0, so acquire() returns false and the next call tries
        // again.
        if (VedraMediaSdk::InitMediaSdk()) {
            ++users;
        }
    }
    return users > 0;
}

void VedraMediaSdkHolder::release()
{
    // A surplus release is ignored, which keeps the count from going below zero.
    if (users <= 0) {
        return;
    }
    if (--users == 0) {
        VedraMediaSdk::UnInitMediaSdk();
    }
}

void VedraMediaSdkHolder::setLogFile()
{
    const QString folder = streamLogFolder(QStringLiteral("vmlog"));
    if (!folder.isEmpty()) {
        VedraMediaSdk::SetMediaSdkLogPath(folder.toUtf8().constData());
    } else {
        qWarning("VedraMediaSdkHolder::setLogFile: failed to create log directory");
    }
}
