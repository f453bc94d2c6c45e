#include "classboard/teacher/teacherclassboard.h"

#include "app/classentry.h"
#include "classboard/classboardheaderbar.h"
#include "classboard/classcontroller.h"
#include "preview/actorspreviewframe.h"
#include "preview/videoholder.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QtDebug>

TeacherClassBoard::TeacherClassBoard(QWidget *parent)
    : ClassBoard(parent)
{
}

TeacherClassBoard::~TeacherClassBoard() = default;

void TeacherClassBoard::setActorsPreviewFrame(ActorsPreviewFrame *frame, bool insertIntoBoard)
{
    ClassBoard::setActorsPreviewFrame(frame, insertIntoBoard);
    if (!frame) {
        return;
    }
    connect(frame, &ActorsPreviewFrame::signal_focusPreview, this, &TeacherClassBoard::flipPreviewToPrimary,
            Qt::UniqueConnection);
    connect(frame, &ActorsPreviewFrame::signal_changePreviewToFloat, this,
            &TeacherClassBoard::slot_changePreviewToFloat, Qt::UniqueConnection);
    connect(frame, &ActorsPreviewFrame::signal_floatPreviewGeometryChanged, this,
            &TeacherClassBoard::slot_floatPreviewGeometryChanged, Qt::UniqueConnection);
    connect(frame, &ActorsPreviewFrame::signal_changeFloatToPreview, this,
            &TeacherClassBoard::slot_changeFloatToPreview, Qt::UniqueConnection);
}

void TeacherClassBoard::restoreContent()
{
    qInfo() << "TeacherClassBoard::restoreContent";
}

QObject *TeacherClassBoard::currentDocumentWidget()
{
    return mRoleContentWidget;
}

void TeacherClassBoard::shareScreen()
{
    qInfo() << "TeacherClassBoard::shareScreen";
    if (ActorsPreviewFrame *frame = actorsPreviewFrame()) {
        frame->resetFloatPreviews();
    }
    showShareScreenOnTeacher();
}

void TeacherClassBoard::unshareScreen()
{
    qInfo() << "TeacherClassBoard::unshareScreen";
    hideShareScreenOnTeacher();
}

void TeacherClassBoard::tipOutOfAuthorizeStreamNum()
{
    const int limit = mClassController ? mClassController->maxAuthNumber() : 8;
    ::showToast(0, UiResourceManager::instance()->getString(QStringLiteral("outofAuthorizeStreamNum")).arg(limit), 3000);
}

void TeacherClassBoard::onEnableStreamTalk(bool enabled)
{
    qInfo() << "TeacherClassBoard::onEnableStreamTalk:" << enabled;
}

void TeacherClassBoard::pendingStreamTalkTimeout(const QString &userId)
{
    qInfo() << "TeacherClassBoard::pendingStreamTalkTimeout:" << userId;
}

void TeacherClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDesktopRecordFailed(code, errorMsg);
}

void TeacherClassBoard::onDocAreaRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDocAreaRecordFailed(code, errorMsg);
}

void TeacherClassBoard::onScreenCaptureError(int errorCode, const QString &message)
{
    qInfo() << "ClassBoard::exceptToCapture:" << errorCode << message;
    unshareScreen();
}

void TeacherClassBoard::toggleClass()
{
    qInfo() << "TeacherClassBoard::toggleClass";
    const ClassEntry *entry = currentClass();
    if (!entry) {
        return;
    }
    if (entry->status() == ClassEntry::StatusWaiting) {
        emit NotificationCenter::instance()->signal_startClassReq(entry);
    } else if (entry->status() == ClassEntry::StatusOngoing) {
        emit NotificationCenter::instance()->signal_endClassReq(entry);
    } else {
        emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
    }
}

void TeacherClassBoard::setHeaderBar(ClassBoardHeaderBar *bar)
{
    ClassBoard::setHeaderBar(bar);
    if (bar) {
        connect(bar, &ClassBoardHeaderBar::signal_toggleClass, this, &TeacherClassBoard::toggleClass,
                Qt::UniqueConnection);
    }
}

void TeacherClassBoard::flipPreviewToPrimary(const PreviewVideoHolder *preview)
{
    changePreviewToCoreVideo(preview);
}

void TeacherClassBoard::slot_changePreviewToFloat(const QString &actorId, StreamType streamType)
{
    qInfo() << "TeacherClassBoard::slot_changePreviewToFloat:" << actorId << streamType;
}

void TeacherClassBoard::slot_floatPreviewGeometryChanged(const QString &actorId, StreamType streamType,
                                                         const QRect &geometry)
{
    qInfo() << "TeacherClassBoard::slot_floatPreviewGeometryChanged:" << actorId << streamType << geometry;
}

void TeacherClassBoard::slot_changeFloatToPreview(const QString &actorId, StreamType streamType)
{
    qInfo() << "TeacherClassBoard::slot_changeFloatToPreview:" << actorId << streamType;
}
