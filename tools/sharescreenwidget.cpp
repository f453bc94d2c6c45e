/*
 * Shows a frameless outline window with a bar holding a sound button and an end button, and
 * reports its area, the sound choice and the end through signals. Unlike a design that waits for a
 * drag to finish, moveEvent and resizeEvent both call sendArea directly, so each changed area is
 * emitted while the window is visible. m_lastArea filters out repeats, and m_ended limits the end
 * to one announcement.
 */
#include "tools/sharescreenwidget.h"

#include "report/reportcatalogue.h"
#include "widgets/uiresourcemanager.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QtDebug>

namespace {

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

} // namespace

ShareScreenWidget::ShareScreenWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(uiString("maintitle"));
    setMinimumSize(520, 390);

    // Has to exist before a resize event arrives, because resizeEvent moves it.
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("shareScreenBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("background-color:#5FA2EE"));
    m_bar->setFixedSize(520, BarHeight);
    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(8, 5, 8, 5);
    m_soundButton = new QPushButton(m_bar);
    m_soundButton->setObjectName(QStringLiteral("computerSoundButton"));
    m_endButton = new QPushButton(uiString("end"), m_bar);
    m_endButton->setObjectName(QStringLiteral("endButton"));
    layout->addStretch();
    layout->addWidget(m_soundButton);
    layout->addStretch();
    layout->addWidget(m_endButton);
    connect(m_soundButton, &QPushButton::clicked, this, &ShareScreenWidget::onComputerSoundClicked);
    connect(m_endButton, &QPushButton::clicked, this, &ShareScreenWidget::onEndClicked);
    updateSoundButton();
    resize(800, 600);
}

QRect ShareScreenWidget::shareArea() const
{
    const QRect frame = geometry();
    // Leaves out the bar at the top and 2 pixels of outline on the other sides: an 800 x 600
    // window at x 100 gives x 102 and width 796.
    return QRect(frame.x() + 2, frame.y() + BarHeight, frame.width() - 4, frame.height() - BarHeight - 2);
}

void ShareScreenWidget::onComputerSoundClicked()
{
    // This member decides, not the button: Qt has already toggled the checkable button when
    // clicked arrives, and updateSoundButton sets it from here. setChecked emits no clicked, so
    // this does not run again.
    m_speakerCapture = !m_speakerCapture;
    updateSoundButton();
    emit signal_SetAudioSpeakerCapture(m_speakerCapture);
}

void ShareScreenWidget::onEndClicked()
{
    if (m_ended) {
        return;
    }
    // Set before the signal, so a close that a listener triggers finds the end already announced.
    m_ended = true;
    emit signal_ShareAreaCancelled();
    reportUserOperation(QStringLiteral("common"), QStringLiteral("52"), QStringLiteral("screen_share"),
                        {{QStringLiteral("btn_name"), QStringLiteral("stopshare")}},
                        QStringLiteral("screen_share_btn_click"), 0);
}

void ShareScreenWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    sendArea();
}

void ShareScreenWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_bar->move((width() - 2 - m_bar->width()) / 2, 0);
    sendArea();
}

void ShareScreenWidget::closeEvent(QCloseEvent *event)
{
    onEndClicked();
    QWidget::closeEvent(event);
}

void ShareScreenWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    QPen pen(QColor(QStringLiteral("#5FA2EE")), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawRect(1, 1, width() - 2, height() - 2);
}

void ShareScreenWidget::sendArea()
{
    const QRect area = shareArea();
    // A hidden window leaves m_lastArea untouched too, so the next move or resize while visible
    // still counts as a change.
    if (area == m_lastArea || !isVisible()) {
        return;
    }
    qInfo() << "ShareScreenWidget::emitShareAreaChangedSignal:" << area;
    m_lastArea = area;
    emit signal_ShareAreaChanged(area.x(), area.y(), area.width(), area.height());
}

void ShareScreenWidget::updateSoundButton()
{
    m_soundButton->setText(uiString("computerSound"));
    // Comes before setChecked, which Qt ignores on a button that is not checkable.
    m_soundButton->setCheckable(true);
    m_soundButton->setChecked(m_speakerCapture);
}
