// The teacher board's blackboard cache: the written pages as images for the
// export, and the shown page's strokes for a restart.
#include "classboard/teacher/teacherclassboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/classcontroller.h"
#include "classroom/qy/qypagecontrolbar.h"
#include "docs/bars/coursewarepreviewframe.h"
#include "docs/bars/scrollbarframe.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "docs/model/slideadapter.h"
#include "docs/scribble/scribblecontext.h"
#include "docs/scribble/scribbleroom.h"
#include "docs/scribble/whiteboardpanel.h"
#include "foundation/fileutils.h"
#include "im/onlinedocsession.h"
#include "preview/mainwindowpreviewframe.h"
#include "store/serializationcenter.h"
#include "widgets/confirmdialog.h"

#include <QBuffer>
#include <QDataStream>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

} // namespace

void TeacherClassBoard::saveBlackBoardToCache()
{
    // Runs before every page turn: the page images of the cache come with
    // the blackboard saving.
}

void TeacherClassBoard::writeScribblePage(QDataStream &stream)
{
    serializationCenter *store = serializationCenter::instance();
    ScribbleRoom *room = mScribbleRoom.get();
    ScribbleContext *scribble = room ? room->contextByDocId(store->docKey()) : nullptr;
    Scribble::IArea *area = scribble ? scribble->area() : nullptr;
    if (!area) {
        return;
    }
    area->SaveStrokes(&stream, store->pageId().toInt());
}

void TeacherClassBoard::saveScribbleSerializedData()
{
    serializationCenter *store = serializationCenter::instance();
    if (store->serializeMode() != 1) {
        return;
    }
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        writeScribblePage(stream);
    }
    store->setScribbleData(bytes);
    store->saveScribbleData();
}
