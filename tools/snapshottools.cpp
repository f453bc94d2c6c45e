/*
 * Names the JPEG files of snapshots and passes finished ones on for upload. The path functions
 * return the full path and hand back the bare name through their reference argument, so a caller
 * can write the file under the one and announce it under the other. The upload functions read the
 * user, class and channel state from ClientContext at the moment of the call, and return without a
 * result when something they need is absent.
 */
#include "snapshottools.h"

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

#include <QDateTime>
#include <QDebug>
#include <QPointer>

namespace {

// Missing runtime info counts as offline. The context itself is not checked, so callers test the
// user first, which is null whenever the context is.
bool channelOnline(const ClientContext *context)
{
    return context->runtimeInfo() && context->runtimeInfo()->isChannelOnline();
}

} // namespace

QString getDownloadPicPath(QString &fileName)
{
    QString desktop;
    if (!ensureDesktopDir(desktop)) {
        qDebug() << "getDownloadPicPath:get local path failed";
        return QString();
    }
    // Without an AM/PM marker, hh runs from 00 to 23, so names with the same prefix sort by time.
    fileName = UiResourceManager::instance()->getString(QStringLiteral("snapshotprefix")) + QLatin1Char('_') +
               Clock::current().currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".jpg");
    // No separator is added here: the folder text has to end with one already.
    return desktop + fileName;
}

QString makeSnapshotPicturePath(QString &fileName)
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const QString stamp = QString::number(Clock::nowMs());
    // The id is a server's text: it must name a file, not a folder.
    fileName = stamp + QStringLiteral(".jpg");
    if (user) {
        // For a user id of 42 and a stamp of 1000 the name becomes "42_1000.jpg".
        fileName = utility::safeFileName(user->id()) + QLatin1Char('_') + fileName;
    }
    QString folder;
    if (!ensurePictureDir(folder)) {
        // A bare name is a relative path, so a file written to it lands in the working directory.
        return fileName;
    }
    return folder + fileName;
}

void sendSnapshotToChat(const QString &fileName, int width, int height, const QString &fullPath, QWidget *parent)
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *currentClass = context ? context->currentClass() : nullptr;
    // A null context leaves both pointers null, so this test also guards the uses of context
    // below.
    if (!user || !currentClass) {
        return;
    }
    if (!channelOnline(context)) {
        popTipDialogWithKey(QStringLiteral("snapcannotsend"), true, parent);
        return;
    }
    BusinessService *service = context->businessService();
    if (!service) {
        return;
    }
    PicUploadInfo info;
    info.width = width;
    info.height = height;
    info.fileName = fileName;
    info.localPath = fullPath;
    info.senderTag = QStringLiteral("im");
    service->uploadPicture(QStringLiteral("im"), info, QString::number(currentClass->institutionId()), user->id(),
                           currentClass->lessonId(), user->token());
}

void uploadSnapshotToOutsideServer(const QString &fileName, int width, int height, const QString &fullPath,
                                   QWidget *parent)
{
    Q_UNUSED(fileName)
    Q_UNUSED(width)
    Q_UNUSED(height)
    static QPointer<BasicFileUploader> uploader;
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (!user || !channelOnline(context)) {
        return;
    }
    // The QPointer turns null when its uploader is destroyed, here or along with its parent, so
    // this never touches a dead object. deleteLater waits for the event loop, which keeps an
    // uploader alive while one of its own handlers is still running.
    if (uploader) {
        uploader->deleteLater();
    }
    uploader = new BasicFileUploader(parent);
    const ClassEntry *currentClass = context->currentClass();
    // A class is optional here: without one, lesson_id goes out empty.
    const QMap<QString, QString> fields{
        {QStringLiteral("provider"), QStringLiteral("lesson")},
        {QStringLiteral("teacher_id"), user->id()},
        {QStringLiteral("lesson_id"), currentClass ? currentClass->lessonId() : QString()},
    };
    uploader->upload(context->configParam(QStringLiteral("thirtpartyApiServer")) +
                         QStringLiteral("/teacher/class/mp3/upload"),
                     fields, QStringLiteral("image/jpeg"), fullPath, QString());
}
