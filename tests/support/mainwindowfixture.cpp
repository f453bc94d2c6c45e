/*
 * Builds the three windows as a chain of parents, so that deleting the lowest one ends them all,
 * and answers confirm dialogs by polling the top-level widgets from a timer.
 */
#include "mainwindowfixture.h"

#include "widgets/confirmdialog.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

MainWindowFixture::MainWindowFixture()
    : background(new BackgroundWindow())
    , videoLayer(new VideoLayerWindow(background))
    , mainWindow(new MainWindow(videoLayer))
{}

MainWindowFixture::~MainWindowFixture()
{
    // The QPointer is null if the window is already gone, and deleting null does nothing.
    delete background; // takes the other two with it
}

void MainWindowFixture::show()
{
    background->show();
    videoLayer->show();
    mainWindow->showMainWindow();
}

DialogAnswerer::DialogAnswerer(bool pressOk)
    : m_pressOk(pressOk)
{
    connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    m_timer.start(20);
}

void DialogAnswerer::poll()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<ConfirmDialog *>(widget);
        if (!dialog || !dialog->isVisible()) {
            continue;
        }
        // Read before the click, which may close the dialog.
        texts << dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
        if (m_pressOk) {
            dialog->clickOk();
        } else {
            dialog->clickCancel();
        }
    }
}
