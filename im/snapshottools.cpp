/*
 * Names the files that snapshots are stored under and sends a stored picture by one of two routes:
 * through the business service for the chat, or as a direct form upload for the lesson. Both
 * routes work from a file on disk and give up early without a current user, a class or an online
 * channel. When the caller gives no path, they look in the same picture folder that
 * getSendPicPath() builds its paths in.
 */
#include "im/snapshottools.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "business/basicfileuploader.h"
#include "business/businessparams.h"
#include "business/businessservice.h"
#include "model/user.h"
#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QPointer>

namespace {

bool channelOnline(const ClientContext *context)
{
    // Missing runtime info counts as offline. The context itself must not be null; callers make
    // sure of that by finding a user first.
    return context->runtimeInfo() && context->runtimeInfo()->isChannelOnline();
}

} // namespace

QString getDownloadPicPath(QString &fileName)
{
    QString desktop;
    // On failure fileName is left as the caller passed it. The folder is joined to the name as it
    // stands, so it has to end with a separator.
    if (!ensureDesktopDir(desktop)) {
        qDebug() << "getDownloadPicPath:get local path failed";
        return QString();
    }
    // The hours run from 00 to 23 as there is no AM/PM mark: 5 March 2024, 14:07:09 gives
    // "20240305140709" after the underscore.
    fileName = UiResourceManager::instance()->getString(QStringLiteral("snapshotprefix")) + QLatin1Char('_') +
               Clock::current().currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".jpg");
    return desktop + fileName;
}

QString getSendPicPath(QString &fileName)
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const QString stamp = QString::number(Clock::nowMs());
    fileName = stamp + QStringLiteral(".jpg");
    QString folder;
    if (!ensurePictureDir(folder)) {
        // The name returned here has no user id even when a user is current, since the prefix is
        // added only once the folder exists.
        return fileName;
    }
    if (user) {
        // The id is a server's text: it must name a file, not a folder.
        fileName = utility::safeFileName(user->id()) + QLatin1Char('_') + fileName;
    }
    return folder + fileName;
}

void sendSnapshotToChat(const QString &fileName, int width, int height, const QString &localPath, QWidget *parent)
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *currentClass = context ? context->currentClass() : nullptr;
    // A user is only found through a context, so past this check the context can be used without a
    // null test. This exit is silent; only the offline case below shows a tip.
    if (!user || !currentClass) {
        return;
    }
    if (!channelOnline(context)) {
        popTipDialogWithKey(QStringLiteral("snapcannotsend"), true, parent);
        return;
    }
    UploadPicInfo info;
    info.width = width;
    info.height = height;
    info.fileName = fileName;
    info.localPath = localPath;
    if (info.localPath.isEmpty()) {
        QString folder;
        if (!ensurePictureDir(folder)) {
            return;
        }
        // The name is made safe here too, because it comes from the caller and must not lead out
        // of the folder.
        info.localPath = folder + utility::safeFileName(fileName);
    }
    info.senderTag = QStringLiteral("im");
    BusinessService *service = context->businessService();
    if (!service) {
        return;
    }
    // The business server takes the application id as the institution and
    // the class id (not the lesson id) for the chat's pictures.
    service->uploadPicture(QStringLiteral("im"), info, context->appId(), user->id(), currentClass->id(),
                           user->token());
}

void uploadSnapshotToLesson(const QString &fileName, int width, int height, const QString &localPath,
                            QWidget *parent)
{
    // The form fields below carry no size, so both values go unused.
    Q_UNUSED(width)
    Q_UNUSED(height)
    // The latest upload; the one before it is released when a new one starts.
    static QPointer<BasicFileUploader> uploader;
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (!user) {
        return;
    }
    if (!channelOnline(context)) {
        popTipDialogWithKey(QStringLiteral("snapcannotsend"), true, parent);
        return;
    }
    QString path = localPath;
    if (path.isEmpty()) {
        QString folder;
        if (!ensurePictureDir(folder)) {
            return;
        }
        path = folder + utility::safeFileName(fileName);
    }
    // Tested after the channel, unlike in sendSnapshotToChat(): offline and without a class, the
    // user still sees the tip.
    const ClassEntry *currentClass = context->currentClass();
    if (!currentClass) {
        return;
    }
    if (uploader) {
        // Deletion waits for the event loop, so an uploader that is still in one of its own calls
        // is not destroyed under it. The QPointer turns null by itself if the uploader is deleted
        // elsewhere, which keeps this test valid.
        uploader->deleteLater();
    }
    // Owned by the application object: it outlives the snapshot window.
    uploader = new BasicFileUploader(QCoreApplication::instance());
    const QMap<QString, QString> fields{
        {QStringLiteral("provider"), QStringLiteral("lesson")},
        {QStringLiteral("teacher_id"), user->id()},
        {QStringLiteral("lesson_id"), currentClass->lessonId()},
    };
    uploader->upload(context->configParam(QStringLiteral("thirtpartyApiServer")) +
                         QStringLiteral("/teacher/class/mp3/upload"),
                     fields, QStringLiteral("image/jpeg"), path, QString());
}
