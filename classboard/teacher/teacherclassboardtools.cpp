// The teacher board's classroom tools: screen sharing, the class timer,
// rewards and the online test.
#include "classboard/teacher/teacherclassboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classcontroller.h"
#include "docs/bars/coursewarepreviewframe.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "docs/model/slideadapter.h"
#include "foundation/fileutils.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "stream/captureadapter.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/responder/respondercontroller.h"
#include "tools/startclasscenterview.h"
#include "widgets/toasttipmanager.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QtDebug>

void TeacherClassBoard::shareScreen()
{
    qInfo() << "TeacherClassBoard::shareScreen";
    if (mClassController && mClassController->isSharingScreen()) {
        return;
    }
    if (mClassController) {
        mClassController->setSharingScreen(true);
    }
    closeIsolatedDocs();
    emit signal_revokeAuthorizeAllUsers();
    if (ActorsPreviewFrame *frame = actorsPreviewFrame()) {
        frame->resetFloatPreviews();
    }
    showShareScreenOnTeacher();
}

void TeacherClassBoard::unshareScreen()
{
    qInfo() << "TeacherClassBoard::unshareScreen";
    if (!mClassController || !mClassController->isSharingScreen()) {
        return;
    }
    mClassController->setSharingScreen(false);
    hideShareScreenOnTeacher();
    if (isExiting()) {
        return;
    }
    emit signal_unShareScreen();
    flipContentToSlide();
}

void TeacherClassBoard::onShareScreen()
{
    shareScreen();
}

void TeacherClassBoard::onSharedScreenUpdated(int x, int y, int width, int height)
{
    qInfo().nospace() << "TeacherClassBoard::onSharedScreenUpdated: x=" << x << ",y=" << y << ",width=" << width
                      << ",height=" << height;
    mSharedScreenRect = QRect(x, y, width, height);
    captureSharedScreen();
}

void TeacherClassBoard::onSharedScreenCancelled()
{
    unshareScreen();
}

void TeacherClassBoard::onSetAudioSpeakerCapture(bool capture, bool tootip)
{
    Q_UNUSED(capture)
    Q_UNUSED(tootip)
}

void TeacherClassBoard::captureSharedScreen()
{
    if (mSharedScreenRect.width() < 1 || mSharedScreenRect.height() < 1 || !mScreenCapture) {
        return;
    }
    qInfo() << "TeacherClassBoard::captureSharedScreen";
}

void TeacherClassBoard::adjustScreenCapture()
{
    if (mClassController && mClassController->isSharingScreen()) {
        captureSharedScreen();
        return;
    }
    ClassBoard::adjustScreenCapture();
}

void TeacherClassBoard::restoreTimer()
{
    qInfo() << "TeacherClassBoard::restoreTimer";
}

void TeacherClassBoard::syncTimerToUser(const QString &userId)
{
    Q_UNUSED(userId)
}

void TeacherClassBoard::slot_timeToSyncTimerState()
{
    syncTimerToUser(QString());
}

void TeacherClassBoard::openOnlineTest()
{
    qInfo() << "TeacherClassBoard::openOnlineTest";
}

void TeacherClassBoard::playClassReward(const QList<QString> &targetUserIds, int count)
{
    Q_UNUSED(targetUserIds)
    Q_UNUSED(count)
}

void TeacherClassBoard::onSendClassRewardFailed(int code)
{
    Q_UNUSED(code)
}
