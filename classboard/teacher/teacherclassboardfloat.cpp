// The teacher board's floating previews: the tiles floated over the slide
// frame, the layout every student follows, and who is on the stage.
#include "classboard/teacher/teacherclassboard.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "im/classboardcommands.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "report/reportcatalogue.h"

#include <QtDebug>

namespace {

// In the super small class a student's audio follows the stage: one floated
// is heard, one put back is muted. Everywhere else, and for the teacher's own
// tile, the text stays empty.
QString muteText(const QString &actor, const char *whenSuper)
{
    // With no current user, no tile counts as the teacher's own, so in the super class the text is
    // returned for whichever actor is asked about.
    const User *own = currentContextUser();
    const bool super = currentContextClassMode(1) == 4 &&
                       currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("super");
    return super && !(own && own->id() == actor) ? QString::fromLatin1(whenSuper) : QString();
}

} // namespace

// ---------------------------------------------------------------------------
// The records

TeacherClassBoard::FloatingPreview *TeacherClassBoard::findFloatPreview(const QString &actor, StreamType streamType)
{
    // Null when nothing is recorded for this user and stream type.
    // slot_floatPreviewGeometryChanged() writes through the pointer, and requestStreamGeometry()
    // later reads the same records to answer a student.
    return m_floatLayout.find(actor, streamType);
}

// Called after a record is added or removed, because the seats carried by mode 1 depend on which
// tiles are recorded. In manual mode nothing is sent here, and students follow the single float
// and geometry commands.
void TeacherClassBoard::sendFloatLayoutIfAutomatic()
{
    if (m_floatLayout.isAutomatic()) {
        sendVideoPreviewModeMessage(1, QString());
    }
}

// The record goes first, so that the seats sent afterwards no longer hold the tile. This does not
// tell students to put the tile back; slot_changeFloatToPreview() sends that command itself.
void TeacherClassBoard::removeFloatPreview(const QString &actor, StreamType streamType)
{
    m_floatLayout.remove(actor, streamType);
    sendFloatLayoutIfAutomatic();
}

void TeacherClassBoard::removeFloatingPreviewEntry(const QString &userId, StreamType streamType)
{
    removeFloatPreview(userId, streamType);
}

// ---------------------------------------------------------------------------
// The commands

void TeacherClassBoard::sendVideoPreviewModeMessage(int mode, const QString &targetUserId)
{
    qInfo() << "TeacherClassBoard::sendVideoPreviewModeMessage:" << mode;
    // Seats belong to the automatic layout, mode 1, and are read at the moment of sending. Another
    // mode carries an empty text in their place.
    ClassBoardCommands::sendFloatPreviewLayoutMode(mode, mode == 1 ? m_floatLayout.seats() : QString(), targetUserId);
}

void TeacherClassBoard::sendChangePreviewToFloat(const QString &actor, StreamType streamType, const QString &target)
{
    // The teacher of a large class announces no floating or putting back. Geometry has a looser
    // test in sendFloatPreviewGeometry(), which lets the interactive large class through.
    if (mClassController && mClassController->isLargeClassTeacher()) {
        return;
    }
    ClassBoardCommands::sendPreviewToFloat(actor, streamType, muteText(actor, "false"), target);
}

void TeacherClassBoard::sendChangeFloatToPreview(const QString &actor, StreamType streamType, const QString &target)
{
    if (mClassController && mClassController->isLargeClassTeacher()) {
        return;
    }
    ClassBoardCommands::sendFloatToPreview(actor, streamType, muteText(actor, "true"), target);
}

void TeacherClassBoard::sendFloatPreviewGeometry(const QString &actor, StreamType streamType, const QRect &rect,
                                                 const QSize &contentSize, const QString &target)
{
    // The interactive large class must pass here: onLianPreviewGeometryChanged() uses this path to
    // tell a co-host where its preview lies on the slide.
    if (mClassController && mClassController->isLargeClassTeacher() && !isInteractiveLargeClass()) {
        return;
    }
    ClassBoardCommands::sendFloatPreviewGeometryChanged(actor, streamType, rect.x(), rect.y(), rect.width(),
                                                        rect.height(), contentSize.width(), contentSize.height(),
                                                        target);
}

// ---------------------------------------------------------------------------
// The tile slots

void TeacherClassBoard::slot_changePreviewToFloat(const QString &actorId, StreamType streamType)
{
    // In class mode 3 the teacher's own tile is not floated but flipped to the primary place. The
    // slot then returns before a record, a command or a stage change is made for it.
    const User *own = currentContextUser();
    if (currentContextClassMode(1) == 3 && own && own->id() == actorId) {
        if (mActorsPreviewFrame) {
            mActorsPreviewFrame->removeFloatPreview(actorId, streamType);
        }
        flipPreviewToPrimary(mOwnCameraSeat.data());
        return;
    }
    // Authorisation comes before the float command and the stage report, and only for users that
    // shouldAuthorizeFloatedUser() picks.
    if (shouldAuthorizeFloatedUser(actorId)) {
        authorizeUserStreamForSmallClass(actorId, 3);
    }
    // The seats are resent and the layout view is shown only if add() reports true. The float
    // command and the stage change below go out in either case.
    if (m_floatLayout.add(actorId, streamType)) {
        sendFloatLayoutIfAutomatic();
        showAutoLayoutView();
    }
    sendChangePreviewToFloat(actorId, streamType, QString());
    onUserStageChanged(actorId, true);
}

void TeacherClassBoard::slot_floatPreviewGeometryChanged(const QString &actorId, StreamType streamType,
                                                         const QRect &geometry)
{
    // The rectangle means something only together with the size of the frame it was measured in,
    // so both are stored and sent as a pair. Without a slide frame the size is Qt's invalid
    // QSize(), which goes out as -1 by -1.
    const QSize contentSize = mSliderFrame ? mSliderFrame->size() : QSize();
    // A tile without a record still has its geometry sent; it is just not kept for a later
    // requestStreamGeometry().
    if (FloatingPreview *preview = findFloatPreview(actorId, streamType)) {
        preview->geometry = geometry;
        preview->contentSize = contentSize;
    }
    sendFloatPreviewGeometry(actorId, streamType, geometry, contentSize, QString());
}

void TeacherClassBoard::slot_changeFloatToPreview(const QString &actorId, StreamType streamType)
{
    // The record is dropped before the rest, so that an automatic layout is resent without this
    // tile and updateAutoLayoutView() below sees whether it was the last one.
    removeFloatPreview(actorId, streamType);
    sendChangeFloatToPreview(actorId, streamType, QString());
    // A co-hosting user who is put back gets the same controlUserStream() call with 0 as one who
    // leaves the class in userLeft().
    if (m_coHosting->contains(actorId)) {
        controlUserStream(actorId, 0);
    }
    updateAutoLayoutView();
    onUserStageChanged(actorId, false);
}

void TeacherClassBoard::slot_AutoAdjustLayoutStatuChange(bool automatic)
{
    // Automatic is mode 1 and manual is mode 0. The mode is stored before it is announced, so a
    // user who joins later is sent the same one by userJoined().
    m_floatLayout.setMode(automatic ? 1 : 0);
    sendVideoPreviewModeMessage(m_floatLayout.mode(), QString());
}

// Replays a floated tile to the one user who asked: first the float command, then the last stored
// rectangle with its content size. A stream that is not recorded as floated gets no answer.
void TeacherClassBoard::requestStreamGeometry(const QString &userId, StreamType streamType, const QString &streamUrl,
                                              const QString &from)
{
    Q_UNUSED(streamUrl)
    const QList<FloatingPreview> previews = m_floatLayout.previews();
    for (const FloatingPreview &preview : previews) {
        if (preview.userId == userId && preview.streamType == streamType) {
            sendChangePreviewToFloat(userId, streamType, from);
            sendFloatPreviewGeometry(userId, streamType, preview.geometry, preview.contentSize, from);
        }
    }
}

// ---------------------------------------------------------------------------
// The automatic-layout view

void TeacherClassBoard::showAutoLayoutView()
{
    // The view belongs to class modes 2 and 4. In other modes the call does nothing, so callers
    // need not test the mode themselves.
    const int mode = currentContextClassMode(1);
    if (!m_autoLayoutView || !mContentFrame || (mode != 2 && mode != 4)) {
        return;
    }
    // Centred, with 40 pixels left below it. In a content frame of 1000 x 700 a view of 300 x 50
    // goes to x = 350 and y = 610, which is then turned into screen coordinates.
    const int x = (mContentFrame->width() - m_autoLayoutView->width()) / 2;
    const int y = mContentFrame->height() - m_autoLayoutView->height() - 40;
    m_autoLayoutView->move(mContentFrame->mapToGlobal(QPoint(x, y)));
    // X11 keeps no window above the others unless it asks once.
    if (!m_layoutViewOnTop) {
        // Changing window flags hides a widget in Qt, so this has to come before showView(). The
        // member flag keeps it to one time and spares later calls the flicker.
        m_autoLayoutView->setWindowFlags(m_autoLayoutView->windowFlags() | Qt::WindowStaysOnTopHint);
        m_layoutViewOnTop = true;
    }
    m_autoLayoutView->showView();
    m_autoLayoutView->raise();
}

// Brings the view in line with the records: while a tile is left it is shown and placed afresh,
// and after the last one is gone it is hidden.
void TeacherClassBoard::updateAutoLayoutView()
{
    if (!m_floatLayout.isEmpty()) {
        showAutoLayoutView();
    } else if (m_autoLayoutView) {
        m_autoLayoutView->hide();
    }
}

void TeacherClassBoard::refreshAutoLayoutView()
{
    updateAutoLayoutView();
}

// ---------------------------------------------------------------------------
// The stage

void TeacherClassBoard::onUserStageChanged(const QString &userId, bool onStage)
{
    // A user the manager does not know is neither reported nor allowed to change the teacher's
    // stage state.
    const User *user = UserManager::instance()->findUser(userId);
    if (!user) {
        return;
    }
    reportStudentStageInfo(userId, onStage);
    if (!user->isTeacher()) {
        return;
    }
    if (onStage) {
        // The count starts again each time the teacher comes on stage and is reported below on
        // leaving, so it covers one stay.
        m_teacherCameraCloseCount = 0;
        m_teacherOnStage = true;
        return;
    }
    m_teacherOnStage = false;
    reportUserOperation(QStringLiteral("common"), QStringLiteral("61"), QStringLiteral("teacher_onstage_click_camera"),
                        {{QStringLiteral("cameraclosecnt"), QString::number(m_teacherCameraCloseCount)}},
                        QStringLiteral("teacher_onstage_click_camera"), 0);
}

void TeacherClassBoard::setUserOnStage(const QString &userId, bool onStage)
{
    onUserStageChanged(userId, onStage);
}
