// The teacher board's recording: the document-area recorder and the
// recorders' states and failures.
#include "classboard/teacher/teacherclassboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/classboardheaderbar.h"
#include "classboard/classcontroller.h"
#include "classboard/commands/classboardcommands.h"
#include "classboard/user.h"
#include "classroom/plugincontext.h"
#include "docs/web/webpptadapter.h"
#include "devices/devicecontroller.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "docs/model/slideadapter.h"
#include "im/onlinedocsession.h"
#include "im/onlinelistcommunicator.h"
#include "preview/videoholder.h"
#include "recording/docrecorder.h"
#include "report/recordstatereporter.h"
#include "stream/captureadapter.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

void TeacherClassBoard::onVmCaptureAdapterNetworkError()
{
    if (m_backupMixTimerId == -1) {
        ::showToast(0, uiString(QStringLiteral("obs_failedToConnectRTMPServer")), 5000);
    } else {
        m_backupMixPending = true;
    }
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(false);
    }
}

void TeacherClassBoard::onVmCaptureAdapterNetworkResume()
{
    m_backupMixPending = false;
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(true);
    }
}

void TeacherClassBoard::startDocRecord(bool check)
{
    const int mode = mClassController ? mClassController->recordMode() : 0;
    if (check && mode != 2 && mode != 3) {
        return;
    }
    qInfo() << "TeacherClassBoard::startDocRecord";
}

void TeacherClassBoard::onRecordStarted(int recordMode)
{
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        return;
    }
    if (mHeaderBar) {
        mHeaderBar->setRecording(true);
    }
    m_recordStateReporter->onRecordStart(recordMode);
    setPersistentToast(QStringLiteral("obs_failedToConnectRTMPServer"), false);
}

void TeacherClassBoard::onRecordStopped(int recordMode)
{
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        return;
    }
    if (mHeaderBar) {
        mHeaderBar->setRecording(false);
    }
    m_recordStateReporter->onRecordStop(recordMode);
}

void TeacherClassBoard::onRecordServerChanged(const QString &url)
{
    mRecordServerUrl = url;
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("recordServerUrl"), url);
    }
}

void TeacherClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDesktopRecordFailed(code, errorMsg);
}

void TeacherClassBoard::onDocAreaRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDocAreaRecordFailed(code, errorMsg);
}
