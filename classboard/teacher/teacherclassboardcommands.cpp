// The teacher board's received class commands, which its command reader
// reads, and its own pointer broadcast.
#include "classboard/teacher/teacherclassboard.h"
#include "classboard/teacher/teachercommandreader.h"

#include "documents/model/slideadapter.h"
#include "foundation/jsonreader.h"
#include "im/classboardcommands.h"
#include "model/classcontroller.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"

// Passes received class commands to m_commandReader and sends out the teacher's own pointer. The
// receive calls hand on command and version; the handle calls wrap the message in a JsonReader
// that lives for that one call. A pointer move enters at onSlideMouseMove, may be sent to the
// class, and ends in showDocumentCursor.
void TeacherClassBoard::onRecivedOnlineDocCmd(const QString &command, const QString &version)
{
    m_commandReader->receiveDocCommand(command, version);
}

void TeacherClassBoard::handleRequestDocSyncCommand(const QString &msg)
{
    JsonReader reader(msg);
    m_commandReader->syncDocument(msg, reader);
}

void TeacherClassBoard::handleAVDocProgressFeedbackCommand(const QString &msg)
{
    JsonReader reader(msg);
    m_commandReader->showPlayerProgress(msg, reader);
}

void TeacherClassBoard::handleDocSendMessageCommand(const QString &msg)
{
    JsonReader reader(msg);
    m_commandReader->forwardPageMessage(msg, reader);
}

void TeacherClassBoard::showDocumentCursor(int type, int x, int y, int w, int h, const QString &uid,
                                           const QString &name, bool local)
{
    if (!m_activeSlideAdapter) {
        return;
    }
    // Raised only around the dispatch: a move the adapter reports back during this call finds the
    // flag set in onSlideMouseMove and stops there, which prevents a loop.
    m_applyingMouseEvent = true;
    m_activeSlideAdapter->dispatchMouseEvent(uid, name, type, x, y, w, h, local);
    m_applyingMouseEvent = false;
}

void TeacherClassBoard::onSlideMouseMove(int type, QPoint point, QSize rect)
{
    // A teacher's documents are always synchronised; a replayed pointer is not
    // sent out again.
    if (!mClassController || m_applyingMouseEvent) {
        return;
    }
    const User *user = currentContextUser();
    const QString id = user ? user->id() : QString();
    const QString name = user ? user->name() : QString();
    // A large class teacher sends no pointer command, but the cursor is still drawn locally below.
    // Without a user, id and name are empty and the move is handled all the same.
    if (!mClassController->isLargeClassTeacher()) {
        ClassBoardCommands::sendMouseEvent(type, point.x(), point.y(), rect.width(), rect.height(), name, id,
                                           QString());
    }
    showDocumentCursor(type, point.x(), point.y(), rect.width(), rect.height(), id, name, true);
}

void TeacherClassBoard::onRecievedSyncStateRequest(const QString &request, const QString &version)
{
    m_commandReader->receiveSyncStateRequest(request, version);
}

void TeacherClassBoard::handleSyncStateCommand(const QString &msg)
{
    JsonReader reader(msg);
    m_commandReader->syncTimer(msg, reader);
}

void TeacherClassBoard::onRecievedResponderCmd(const QString &command, const QString &version)
{
    m_commandReader->receiveResponderCommand(command, version);
}
