#pragma once

// The main window and class board as a tool window sees them: a board with a
// content frame and a slide area, at known places on the screen, and a main
// window that hands it out. For tests of tool windows without a classroom.
#include "mainwindowstub.h"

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

class StubMainWindow : public MainWindowStub
{
public:
    StubMainWindow()
        : board(new StubBoard(this))
    {
        boardView = board;
        inClassRoom = true;
    }

    void showNormal() override { QMainWindow::showNormal(); }

    // Places the window and the board's frames (board coordinates).
    void layOut(const QRect &window, const QRect &content, const QRect &slide)
    {
        setGeometry(window);
        board->setGeometry(QRect(QPoint(0, 0), window.size()));
        board->content->setGeometry(content);
        board->slide->setGeometry(slide);
    }

    StubBoard *board;
};
