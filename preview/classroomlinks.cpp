#include "preview/classroomlinks.h"

#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classboard.h"
#include "classboard/user.h"
#include "classroom/classroompage.h"

namespace classroomlinks {

ClassRoomPage *classRoomPage()
{
    MainWindow *window = MainWindow::instance();
    return window ? window->classRoomPage() : nullptr;
}

ClassBoard *classBoard()
{
    ClassRoomPage *page = classRoomPage();
    return page ? page->classBoard() : nullptr;
}

QWidget *contentFrame()
{
    ClassBoard *board = classBoard();
    return board ? board->contentFrame() : nullptr;
}

QWidget *sliderFrame()
{
    return nullptr;
}

bool hasCoreVideo()
{
    return false;
}

bool isCoreVideoUser(const User *user)
{
    Q_UNUSED(user)
    return false;
}

void tipOutOfAuthorizeStreamNum(int limit)
{
    Q_UNUSED(limit)
}

User *currentUser()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->currentUser() : nullptr;
}

bool currentUserIsTeacher()
{
    User *user = currentUser();
    return user && user->isTeacher();
}

} // namespace classroomlinks
