// The teacher board's floating previews: the tiles floated over the
// content area and the layout the students follow.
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

void TeacherClassBoard::sendVideoPreviewModeMessage(int mode, const QString &targetUserId)
{
    qInfo() << "TeacherClassBoard::sendVideoPreviewModeMessage:" << mode << targetUserId;
}

void TeacherClassBoard::removeFloatingPreviewEntry(const QString &userId, StreamType streamType)
{
    for (int i = m_floatingPreviews.size() - 1; i >= 0; --i) {
        if (m_floatingPreviews.at(i).userId == userId && m_floatingPreviews.at(i).streamType == streamType) {
            m_floatingPreviews.removeAt(i);
        }
    }
    sendVideoPreviewModeMessage(m_autoLayoutMode, QString());
}

void TeacherClassBoard::refreshAutoLayoutView() {}

void TeacherClassBoard::requestStreamGeometry(const QString &userId, StreamType streamType, const QString &streamUrl,
                                              const QString &from)
{
    ClassBoard::requestStreamGeometry(userId, streamType, streamUrl, from);
}

void TeacherClassBoard::slot_changePreviewToFloat(const QString &actorId, StreamType streamType)
{
    removeFloatingPreviewEntry(actorId, streamType);
    m_floatingPreviews.append(FloatingPreview{actorId, streamType, QRect()});
}

void TeacherClassBoard::slot_floatPreviewGeometryChanged(const QString &actorId, StreamType streamType,
                                                         const QRect &geometry)
{
    for (FloatingPreview &preview : m_floatingPreviews) {
        if (preview.userId == actorId && preview.streamType == streamType) {
            preview.geometry = geometry;
        }
    }
}

void TeacherClassBoard::slot_changeFloatToPreview(const QString &actorId, StreamType streamType)
{
    removeFloatingPreviewEntry(actorId, streamType);
}

void TeacherClassBoard::slot_AutoAdjustLayoutStatuChange(bool automatic)
{
    m_autoLayoutMode = automatic ? 1 : 0;
    sendVideoPreviewModeMessage(m_autoLayoutMode, QString());
}
