#pragma once

#include "classroom/exploreframe.h"

#include <QPointer>

class QVBoxLayout;
class UserListFrame;

// The side frame of an interactive lesson: the member-list page of the
// class in place of the chat, which is still loaded in a hidden area, with
// the participant videos above it. GUI thread only.
class IBLExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit IBLExploreFrame(QWidget *parent = nullptr);
    ~IBLExploreFrame() override;

    void setup() override;
    // The chat page and the member list; the chat frame itself stays.
    void reset() override;
    void setActorsPreviewFrame(QWidget *frame) override;
    // The same widths for every role and class mode.
    void showFullScreen() override;
    void showNormal() override;
    QFrame *createImTitleBar() override;
    void refreshUserRole() override;

    UserListFrame *userList() const;
    QFrame *chatArea() const { return imArea; }

public slots:
    void classStarted(const ClassEntry *classEntry) override;
    void classEnd(const ClassEntry *classEntry) override;
    // Loads the chat page (hidden) and the member list, and shows the list.
    void classBoardReady() override;
    void toggleFullScreen();
    void classsstateupdated();
    void actorsPreviewFrameWidthChanged(int width);

private:
    QPointer<UserListFrame> userListFrame;
    QPointer<QFrame> imArea;
    QPointer<QFrame> userListArea;
    QVBoxLayout *contentLayout = nullptr;
};
