/*
 * Finds the parts of the classroom window and the signed-in user for code that holds no pointers
 * to them. Window parts are reached through the main window and its board, the user and devices
 * through the current context. Every call looks them up afresh and nothing is cached here, so a
 * replaced window or board is picked up by the next call.
 */
#include "preview/classroomlinks.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "preview/actorspreviewframe.h"
#include "widgets/classboardview.h"

#include <QFrame>

namespace classroomlinks {

ClassBoardView *classBoard()
{
    MainWindowBase *window = MainWindowBase::instance();
    return window ? window->classBoardView() : nullptr;
}

QWidget *exploreFrame()
{
    MainWindowBase *window = MainWindowBase::instance();
    return window ? window->exploreFrame() : nullptr;
}

ActorsPreviewFrame *actorsFrame()
{
    ClassBoardView *board = classBoard();
    // The cast also gives null when the board's actors area is some other kind of widget, so null
    // does not prove that the board is missing.
    return board ? qobject_cast<ActorsPreviewFrame *>(board->actorsArea()) : nullptr;
}

QWidget *contentFrame()
{
    ClassBoardView *board = classBoard();
    return board ? board->contentFrame() : nullptr;
}

QWidget *sliderFrame()
{
    ClassBoardView *board = classBoard();
    return board ? board->slideArea() : nullptr;
}

bool hasCoreVideo()
{
    ClassBoardView *board = classBoard();
    return board && board->hasCoreVideo();
}

bool isCoreVideoUser(const User *user)
{
    ClassBoardView *board = classBoard();
    // A null user is simply not in the core view.
    return board && user && board->isCoreVideoUser(user->id());
}

void tipOutOfAuthorizeStreamNum()
{
    if (ClassBoardView *board = classBoard()) {
        board->tipOutOfAuthorizeStreamNum();
    }
}

User *currentUser()
{
    return currentContextUser();
}

bool currentUserIsTeacher()
{
    User *user = currentUser();
    return user && user->isTeacher();
}

DeviceController *deviceController()
{
    ClassController *controller = currentContextController();
    return controller ? controller->deviceController() : nullptr;
}

} // namespace classroomlinks
