/*
 * Carries update information from the client's local data to the updater's command line.
 * checkMSInst copies the stored JSON into one process-wide record, and launchUpdateCheck takes the
 * institution id from it, so a launch before that read passes an empty id. scheduleUpdateCheck
 * puts a timer before the launch: window, machine id and language are looked up when it fires, not
 * when it is set.
 */
#include "app/updatecheck.h"

#include "model/clientcontext.h"
#include "app/mainwindow.h"
#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "foundation/machineid.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QtDebug>

namespace {

// Made on first use; code outside gets it only as const, through updateRecord().
UpdateRecord &record()
{
    static UpdateRecord updates;
    return updates;
}

bool gUpdateCheckScheduled = false;

} // namespace

const UpdateRecord &updateRecord()
{
    return record();
}

bool checkMSInst()
{
    const ClientContext *context = ClientContext::instance();
    const QString updateInfo = context ? context->localData(QStringLiteral("update_info")) : QString();
    qInfo().noquote() << "checkMSInst updateInfo = " << updateInfo;
    if (updateInfo.isEmpty()) {
        return true;
    }
    JsonReader reader(updateInfo);
    UpdateRecord &updates = record();
    updates.innerInstitutionId = reader.getString(QStringLiteral("inner_institution_id"));
    updates.updateMode = reader.getString(QStringLiteral("update"));
    updates.tipText = reader.getString(QStringLiteral("tip_text"));
    updates.downloadUrl = reader.getString(QStringLiteral("download_url"));
    // Exactly "1" counts as yes; "true" or "01" gives false.
    updates.isDownload = reader.getString(QStringLiteral("is_download")) == QLatin1String("1");
    return false;
}

void scheduleUpdateCheck()
{
    const ClientContext *context = ClientContext::instance();
    const bool joined = context && context->hasJoinedClass();
    // With no class joined, the first call passes and a second returns here; once joined, two
    // calls set two timers.
    if (gUpdateCheckScheduled && !joined) {
        return;
    }
    gUpdateCheckScheduled = true;
    // The application object is the timer's context, so a pending launch dies with it.
    QTimer::singleShot(1000, QCoreApplication::instance(), &launchUpdateCheck);
}

QString updaterProgramPath()
{
    return utility::applicationDirPath() + QStringLiteral("/ovupdate");
}

void launchUpdateCheck()
{
    MainWindow *mainWindow = MainWindow::instance();
    if (!mainWindow) {
        return;
    }
    // Room for 32 characters and the terminating null.
    char guid[33];
    if (!getDeviceIdString(guid, sizeof guid)) {
        qWarning() << "got an error when fetching guid";
        return;
    }
    const ClientContext *context = ClientContext::instance();
    QString language = context ? context->language() : QString();
    // The updater is given "cn" for "ch"; other values pass unchanged, and without a context the
    // language is empty.
    if (language == QLatin1String("ch")) {
        language = QStringLiteral("cn");
    }
    const QStringList arguments = {
        QStringLiteral("--mode=auto"),
        QStringLiteral("--action=checkupdate"),
        QStringLiteral("--guid=%1").arg(QString::fromLatin1(guid)),
        QStringLiteral("--masterpid=%1").arg(QCoreApplication::applicationPid()),
        QStringLiteral("--innerinstid=%1").arg(updateRecord().innerInstitutionId),
        QStringLiteral("--lang=%1").arg(language),
        QStringLiteral("--masterhwnd=%1").arg(mainWindow->nativeHandle()),
    };
    QProcess::startDetached(updaterProgramPath(), arguments);
}
