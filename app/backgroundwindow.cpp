/*
 * Sets up a frameless, translucent window and paints a nine-patch image over its whole area, so
 * the picture alone gives the window its visible shape. The constructor loads the image and the
 * patch once, and each paint fits the patch to the current size. Key presses are only logged, and
 * a close request is passed to the main window, which decides on it.
 */
#include "app/backgroundwindow.h"

#include "app/mainwindow.h"
#include "widgets/ninepatch.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QtDebug>

BackgroundWindow::BackgroundWindow(QWidget *parent)
    : QMainWindow(parent)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("BackgroundWindow"));
    }
    resize(1090, 660);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    setSizePolicy(policy);
    // 16777215 is Qt's own upper limit for a widget's size, so the window has no maximum of its
    // own.
    setMaximumSize(16777215, 16777215);
    setLayoutDirection(Qt::LeftToRight);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    setCentralWidget(central);
    setWindowTitle(QString());
    QMetaObject::connectSlotsByName(this);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(UiResourceManager::instance()->getString(QStringLiteral("maintitle")));
    setAutoFillBackground(false);
    // Whatever the patch leaves transparent shows the desktop through; this needs the frameless
    // flag set above on some platforms.
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Showing this window must not take the keyboard focus from the one in use.
    setAttribute(Qt::WA_ShowWithoutActivating, true);

    m_backgroundImage = std::make_shared<QImage>(QStringLiteral(":/bkg/images/round_corner_background.9.png"));
    try {
        // The patch is given a bare pointer to the image. The image member is declared first and
        // so destroyed last, which keeps it alive for as long as the patch.
        m_ninePatch = std::make_shared<NinePatch>(m_backgroundImage.get());
    } catch (NinePatchException *error) {
        // The exception is thrown as a pointer, so the catcher has to delete it. The patch then
        // stays null and paintEvent() draws nothing.
        qDebug() << "BackgroundWindow::BackgroundWindow:" << error->what();
        delete error;
    }
    setStyleSheet(QStringLiteral("border: none"));
    centerOnScreen(this);
}

BackgroundWindow::~BackgroundWindow() = default;

void BackgroundWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_ninePatch) {
        qDebug() << "BackgroundWindow::paintEvent: image is not a nine-patch image";
        return;
    }
    QPainter painter(this);
    try {
        // Set on every paint, before drawing, so that a resized window gets a frame of its new
        // size.
        m_ninePatch->setImageSize(width(), height());
        m_ninePatch->draw(painter, 0, 0);
    } catch (NinePatchException *error) {
        qDebug() << error->what();
        delete error;
    }
}

void BackgroundWindow::keyPressEvent(QKeyEvent *event)
{
    // The base class is not called, so the key counts as handled and goes no further.
    qInfo() << "BackgroundWindow::keyPressEvent" << event->key();
    if (event->key() == Qt::Key_F4) {
        qInfo() << "BackgroundWindow::keyPressEvent: F4";
    }
}

void BackgroundWindow::closeEvent(QCloseEvent *event)
{
    qInfo() << "BackgroundWindow::closeEvent";
    // Without a main window the event keeps its default, accepted, and this window simply closes.
    if (MainWindow *mainWindow = MainWindow::instance()) {
        mainWindow->forceClose(event, this);
    }
}
