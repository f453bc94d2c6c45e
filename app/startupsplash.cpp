#include "app/startupsplash.h"

#include "widgets/uihelpers.h"

#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// The main window's own size and loading picture.
constexpr int kWidth = 1080;
constexpr int kHeight = 650;
const char kLoadingMovie[] = ":/gif/images/loading.gif";

} // namespace

StartupSplash::StartupSplash(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("StartupSplash"));
    setWindowTitle(QCoreApplication::applicationName());
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QStringLiteral("#StartupSplash {background-color: #ffffff;}"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto *label = new QLabel(this);
    m_movie = new QMovie(QLatin1String(kLoadingMovie), QByteArray(), this);
    label->setMovie(m_movie);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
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
    m_movie->stop();
    hide();
}

void StartupSplash::showNow()
{
    if (m_dismissed) {
        return;
    }
    qDebug() << "StartupSplash::showNow: the start-up is waiting";
    centerOnScreen(this);
    m_movie->start();
    show();
}
