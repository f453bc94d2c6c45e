// The teacher board's blackboard saving: every written page of a document
// as one PDF, saved and uploaded through the gateway.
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

void TeacherClassBoard::slot_saveBlackBoard()
{
    if (!m_docManager) {
        return;
    }
    DocContainer *container = m_docManager->currentDocContainer();
    if (!container || !container->docItem()) {
        showToast(QStringLiteral("coursewareNotVisible"), 3000);
        return;
    }
    ClassBoard::slot_saveBlackBoard();
}

void TeacherClassBoard::slot_saveAllBlackBoard()
{
    qInfo() << "TeacherClassBoard::slot_saveAllBlackBoard";
}

void TeacherClassBoard::slot_BlackboardwritingCommandDone(const QByteArray &data, bool isOK)
{
    qInfo().noquote() << "TeacherClassBoard::slot_BlackboardwritingCommandDone data = " << QString::fromUtf8(data)
                      << " isOK = " << isOK;
}

void TeacherClassBoard::createBlackboardWritingCacheDir(const QString &fileName, const QString &docName)
{
    Q_UNUSED(fileName)
    Q_UNUSED(docName)
}

QString TeacherClassBoard::chooseSaveFolder(const QString &docId, bool &ok)
{
    Q_UNUSED(docId)
    ok = false;
    return QString();
}

QString TeacherClassBoard::blackboardPdfPath(const QString &dir, bool withTime) const
{
    Q_UNUSED(withTime)
    return dir + QLatin1Char('/');
}

void TeacherClassBoard::showSaveBlackBoardWritingRetryDlg()
{
    qInfo() << "TeacherClassBoard::showSaveBlackBoardWritingRetryDlg";
}
