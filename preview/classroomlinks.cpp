#include "preview/classroomlinks.h"

#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/user.h"
#include "classroom/classroompage.h"
#include "preview/mainwindowpreviewframe.h"

namespace classroomlinks {

ClassRoomPage *classRoomPage()
{
    MainWindowBase *window = MainWindowBase::instance();
    return window ? window->classRoomPage() : nullptr;
}

ClassBoard *classBoard()
{
    ClassRoomPage *page = classRoomPage();
    return page ? page->classBoard() : nullptr;
}

ActorsPreviewFrame *actorsFrame()
{
    ClassBoard *board = classBoard();
    return board ? board->actorsPreviewFrame() : nullptr;
}

QWidget *contentFrame()
{
    ClassBoard *board = classBoard();
    return board ? board->contentFrame() : nullptr;
}

QWidget *sliderFrame()
{
    ClassBoard *board = classBoard();
    return board ? board->sliderFrame() : nullptr;
}

bool hasCoreVideo()
{
    ClassBoard *board = classBoard();
    return board && board->hasCoreVideo();
}

bool isCoreVideoUser(const User *user)
{
    ClassBoard *board = classBoard();
    return board && user && board->isCoreVideoUser(user->id());
}

void tipOutOfAuthorizeStreamNum()
{
    if (auto *board = qobject_cast<TeacherClassBoard *>(classBoard())) {
        board->tipOutOfAuthorizeStreamNum();
    }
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

DeviceController *deviceController()
{
    ClientContext *context = ClientContext::instance();
    ClassController *controller = context ? context->classController() : nullptr;
    return controller ? controller->deviceController() : nullptr;
}

} // namespace classroomlinks
