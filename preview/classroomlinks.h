#pragma once

class ActorsPreviewFrame;
class ClassBoardView;
class DeviceController;
class QWidget;
class User;

// The classroom the preview frames live in, as the main window shows it:
// each link reads null while the one before it is missing. GUI thread only.
namespace classroomlinks {

ClassBoardView *classBoard();
// The classroom page's explore frame.
QWidget *exploreFrame();
// The board's actors frame.
ActorsPreviewFrame *actorsFrame();
// The board's content frame.
QWidget *contentFrame();
// The board's slide area, over which floating previews are arranged.
QWidget *sliderFrame();
// The board shows a player in its core view / shows this user there.
bool hasCoreVideo();
bool isCoreVideoUser(const User *user);
// The teacher board's toast that no more streams may be authorised; nothing
// on another role's board.
void tipOutOfAuthorizeStreamNum();
// The signed-in user, null before one is.
User *currentUser();
bool currentUserIsTeacher();
// The current class controller's device controller.
DeviceController *deviceController();

} // namespace classroomlinks
