#include "reporter/mainwindow.h"

#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace ripcord {

// Assembles a bare 400 by 300 window with a menu bar, tool bar, central widget and status bar, all
// without content. Each part has the window as its parent, so Qt deletes them together and the raw
// pointers need no delete.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(400, 300);
    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("menuBar"));
    setMenuBar(menu);
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    addToolBar(toolBar);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(status);
    setWindowTitle(QStringLiteral("MainWindow"));
}

} // namespace ripcord
