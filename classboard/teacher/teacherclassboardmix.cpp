// The teacher board's stream mixing of the large class and the co-host's
// floating preview.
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

int classMode()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->classMode() : 1;
}

} // namespace

void TeacherClassBoard::onTeacherKickOff(const QString &userId)
{
    Q_UNUSED(userId)
}

void TeacherClassBoard::showLianPreview() {}

void TeacherClassBoard::placeLianPreview() {}

void TeacherClassBoard::onLianPreviewGeometryChanged(const FloatPreviewFrame *frame, const QRect &rect)
{
    Q_UNUSED(frame)
    Q_UNUSED(rect)
}

void TeacherClassBoard::startMixStreams()
{
    if (classMode() != 3 || !mCameraCapture) {
        return;
    }
    qInfo() << "TeacherClassBoard::startMixStreams";
}

void TeacherClassBoard::updateMixStreams()
{
    if (classMode() != 3 || !mCameraCapture) {
        return;
    }
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
    }
    m_mixTimerId = startTimer(100);
}

void TeacherClassBoard::stopMixStreams()
{
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
        m_mixTimerId = 0;
    }
}

void TeacherClassBoard::onMixStreamResult(int resultCode, const QStringList &streamIds)
{
    qInfo() << "TeacherClassBoard::onMixStreamResult:" << resultCode << streamIds;
}
