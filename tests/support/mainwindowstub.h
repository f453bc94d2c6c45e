#pragma once

// The main window as the layers below the program see it, for tests of one
// window or tool without a classroom: the current instance for its life, no
// board, no class, modal dialogs allowed, and every request to the window a
// no-op. A test sets the members it needs or overrides what it watches.
#include "widgets/classboardview.h"
#include "widgets/mainwindowbase.h"

class MainWindowStub : public MainWindowBase
{
public:
    MainWindowStub() { setInstance(this); }
    ~MainWindowStub() override { setInstance(nullptr); }

    void showFullScreen() override {}
    void showNormal() override {}
    void restore() override {}
    void maskScreen(bool, const QString &) override {}
    void forceClose(QCloseEvent *, QObject *) override {}
    void shareScreen() override {}
    void unshareScreen() override {}
    bool isScreenSharing() const override { return false; }
    bool isInFullScreen() const override { return false; }
    ClassRoomPage *classRoomPage() const override { return nullptr; }
    ClassBoardView *classBoardView() const override { return boardView; }
    QWidget *exploreFrame() const override { return nullptr; }
    QWidget *videoLayerWindow() const override { return nullptr; }
    quintptr nativeHandle() const override { return 0; }
    void setModalDialog(QWidget *dialog) override { modalDialog = dialog; }
    bool canShowModalDialog() const override { return modalDialogsAllowed; }
    QWidget *registeredModalDialog() const override { return modalDialog; }
    ModalDialogSignal *createModalDialogSignal() override { return nullptr; }
    void closeModalDialog() override {}
    bool isJoining() const override { return false; }
    bool isInClassRoom() const override { return inClassRoom; }
    void onMonitorDisplayChange(int, int) override {}
    void onMonitorDPIChange(int) override {}

    ClassBoardView *boardView = nullptr;
    bool modalDialogsAllowed = true;
    bool inClassRoom = false;
    // The last dialog registered as the window's modal one.
    QWidget *modalDialog = nullptr;
};
