/*
 * Keeps the process-wide pointer to the main window, without owning it.
 */
#include "widgets/mainwindowbase.h"

namespace {
MainWindowBase *s_instance = nullptr;
}

MainWindowBase::MainWindowBase(QWidget *parent)
    : QMainWindow(parent)
{}

MainWindowBase::~MainWindowBase()
{
    // Destroying an unregistered window leaves the pointer alone.
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

MainWindowBase *MainWindowBase::instance()
{
    return s_instance;
}

void MainWindowBase::setInstance(MainWindowBase *window)
{
    s_instance = window;
}
