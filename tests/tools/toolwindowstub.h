#pragma once

// The main window and class board as a tool window sees them: a board with a
// content frame and a slide area, at known places on the screen, and a main
// window that hands it out. For tests of tool windows without a classroom.
#include "widgets/classboardview.h"
#include "widgets/mainwindowbase.h"

#include <QFrame>
#include <QMainWindow>

class StubBoard : public QWidget, public ClassBoardView
{
public:
    explicit StubBoard(QWidget *parent)
        : QWidget(parent)
        , content(new QFrame(this))
        , slide(new QFrame(this))
    {
        content->setObjectName(QStringLiteral("stubContent"));
        slide->setObjectName(QStringLiteral("stubSlide"));
    }

    QFrame *contentFrame() const override { return content; }
    QWidget *slideArea() const override { return slide; }
    QWidget *actorsArea() const override { return nullptr; }
    bool hasCoreVideo() const override { return false; }
    bool isCoreVideoUser(const QString &) const override { return false; }
    QWidget *mainPreviewOfUser(const QString &) const override { return nullptr; }
    void contentFrameResized() override {}
    void tipOutOfAuthorizeStreamNum() override {}

    QFrame *content;
    QFrame *slide;
};

class StubMainWindow : public MainWindowBase
{
public:
    StubMainWindow()
        : board(new StubBoard(this))
    {
        setInstance(this);
    }
    ~StubMainWindow() override { setInstance(nullptr); }

    void showFullScreen() override {}
    void showNormal() override { QMainWindow::showNormal(); }
    void restore() override {}
    void maskScreen(bool, const QString &) override {}
    void forceClose(QCloseEvent *, QObject *) override {}
    void shareScreen() override {}
    void unshareScreen() override {}
    bool isScreenSharing() const override { return false; }
    bool isInFullScreen() const override { return false; }
    ClassRoomPage *classRoomPage() const override { return nullptr; }
    ClassBoardView *classBoardView() const override { return board; }
    QWidget *exploreFrame() const override { return nullptr; }
    QWidget *videoLayerWindow() const override { return nullptr; }
    quintptr nativeHandle() const override { return 0; }
    void setModalDialog(QWidget *dialog) override { modalDialog = dialog; }
    bool canShowModalDialog() const override { return true; }
    ModalDialogSignal *createModalDialogSignal() override { return nullptr; }
    void closeModalDialog() override {}
    bool isJoining() const override { return false; }
    bool isInClassRoom() const override { return true; }
    void onMonitorDisplayChange(int, int) override {}
    void onMonitorDPIChange(int) override {}

    // Places the window and the board's frames (board coordinates).
    void layOut(const QRect &window, const QRect &content, const QRect &slide)
    {
        setGeometry(window);
        board->setGeometry(QRect(QPoint(0, 0), window.size()));
        board->content->setGeometry(content);
        board->slide->setGeometry(slide);
    }

    StubBoard *board;
    QWidget *modalDialog = nullptr;
};
