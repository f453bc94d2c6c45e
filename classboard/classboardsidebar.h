#pragma once

// What the class board asks of the classroom's floating side bar, which sits
// above the board in the page and implements this: the room the bar keeps
// for floating previews, and the teacher's buttons once the teacher joined
// the class room. The board finds it by a cross-cast of its explore frames.
class ClassBoardSideBar
{
public:
    // Room kept above the buttons for the floating previews.
    virtual void setPreviewSpaceHeight(int height) = 0;
    // Re-applies the mute-all and authorise-all icons from the teacher's
    // class controller.
    virtual void refreshTeacherButtons() = 0;

protected:
    ~ClassBoardSideBar() = default;
};
