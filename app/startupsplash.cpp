#include "app/startupsplash.h"

#include "widgets/uihelpers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>

namespace {

// The main window's own size and loading picture.
constexpr int kWidth = 1080;
constexpr int kHeight = 650;
const char kLoadingMovie[] = ":/gif/images/loading.gif";
// How long the window's first showing waits for the screen to take it.
constexpr int kExposeWaitMs = 2000;

} // namespace

StartupSplash::StartupSplash(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("StartupSplash"));
    setWindowTitle(QCoreApplication::applicationName());
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QStringLiteral("#StartupSplash {background-color: #ffffff;}"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, &StartupSplash::showNow);
}

StartupSplash::~StartupSplash() = default;

void StartupSplash::showAfter(int delayMs)
{
    if (!m_dismissed) {
        m_delay.start(delayMs);
    }
}

void StartupSplash::dismiss()
{
    m_dismissed = true;
    m_delay.stop();
    if (m_movie) {
        m_movie->stop();
    }
    hide();
}

void StartupSplash::buildContent()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto *label = new QLabel(this);
    m_movie = new QMovie(QLatin1String(kLoadingMovie), QByteArray(), this);
    // The first frame now, so that the label has its picture and size before
    // the window shows: the window never shows without it.
    m_movie->jumpToFrame(0);
    label->setMovie(m_movie);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void StartupSplash::showNow()
{
    if (m_dismissed) {
        return;
    }
    qDebug() << "StartupSplash::showNow: the start-up is waiting";
    buildContent();
    centerOnScreen(this);
    m_movie->start();
    show();
    // The start-up goes on with work of its own once this returns, on a
    // loaded machine for seconds without handling an event: the window is
    // painted, with the animation's first frame, once it is on the screen,
    // before this returns, rather than left blank until the next event.
    // The wait sleeps between events (the deadline's own timer wakes it)
    // rather than spinning: on a loaded machine the processor it would take
    // is the one the display server needs to show the window.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(kExposeWaitMs);
    while (!m_dismissed && windowHandle() && !windowHandle()->isExposed() && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    if (!m_dismissed) {
        repaint();
    }
}
