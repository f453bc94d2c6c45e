/*
 * Builds a small frameless window with one button per replay line and turns a click into a change
 * of the replay url. The line number travels in the button's object name: buttonName() writes it,
 * markCurrentChannel() finds the button by it and channelChanged() parses it back. The configured
 * urls are read afresh at the click, while the number of buttons stays as given to the
 * constructor.
 */
#include "classroom/qy/playbackchangechannelpopupview.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "report/reportcatalogue.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString channelName()
{
    UiResourceManager *resources = UiResourceManager::instance();
    return resources ? resources->getString(QStringLiteral("studentChannelName")) : QString();
}

const char *const SelectedStyle = "background-color: #5fa2ee; border-radius: 6px; color: white; font-size: 12px;";
const char *const PlainStyle = "background-color: white; border-radius: 6px; color: #8e9caa; font-size: 12px;";

} // namespace

playbackChangeChannelPopupView::playbackChangeChannelPopupView(QWidget *parent, int lineCount, int currentLine)
    : QDialog(parent)
    , m_lineCount(qMax(0, lineCount))
    , m_currentLine(currentLine)
    , m_previousLine(currentLine)
{}

QStringList playbackChangeChannelPopupView::channelUrls()
{
    const ClientContext *context = ClientContext::instance();
    const QString vodUrls = context ? context->configParam(QStringLiteral("vodUrls")) : QString();
    return vodUrls.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Empty parts are dropped before counting, so with "one;;two" a url containing "TWO" gives 1, not
// 2. A result of 0 can therefore mean either a match on the first line or no match.
int playbackChangeChannelPopupView::indexOfChannelUrl(const QString &url)
{
    const QStringList lines = channelUrls();
    for (int i = 0; i < lines.size(); ++i) {
        if (url.contains(lines.at(i), Qt::CaseInsensitive)) {
            return i;
        }
    }
    return 0;
}

QString playbackChangeChannelPopupView::buttonName(int line) const
{
    return QStringLiteral("%1%2").arg(channelName()).arg(line + 1);
}

void playbackChangeChannelPopupView::setupUi()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Each line takes 30 px of button and 8 px of spacing, and 16 px is the top margin, so three
    // lines give 130. The width is the 70 px button plus 10 px on both sides.
    setFixedSize(90, 38 * m_lineCount + 16);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("playbackChangeChannelPopupFrame"));
    frame->setGeometry(0, 0, width(), height());
    frame->show();
    UiResourceManager *resources = UiResourceManager::instance();
    if (resources) {
        frame->setStyleSheet(resources->getBackground(frame->objectName()));
    }
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 16, 10, 0);
    column->setSpacing(0);
    for (int i = 0; i < m_lineCount; ++i) {
        auto *button = new QToolButton(frame);
        button->setObjectName(buttonName(i));
        button->setText(button->objectName());
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFixedSize(70, 30);
        column->addWidget(button, 0, Qt::AlignHCenter);
        column->addSpacing(8);
        connect(button, &QToolButton::clicked, this, &playbackChangeChannelPopupView::channelChanged);
    }
    markCurrentChannel(m_currentLine);
}

void playbackChangeChannelPopupView::showBelow(QWidget *anchor)
{
    if (!anchor) {
        return;
    }
    const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
    const int dx = width() - anchor->width();
    // Halving that rounds down, also for an anchor wider than the pop-up.
    const int half = dx >= 0 ? dx / 2 : -((-dx + 1) / 2);
    // For a 90 px pop-up under a 110 px anchor, dx is -20 and half is -10, which moves the pop-up
    // 10 px right of the anchor's left edge. With dx at -21 half is -11, where plain division
    // would give -10.
    move(p.x() - half, p.y() + anchor->height() + 1);
    show();
}

void playbackChangeChannelPopupView::markCurrentChannel(int index)
{
    for (int i = 0; i < m_lineCount; ++i) {
        auto *button = findChild<QToolButton *>(buttonName(i));
        if (button) {
            button->setStyleSheet(QLatin1String(i == index ? SelectedStyle : PlainStyle));
        }
    }
}

void playbackChangeChannelPopupView::channelChanged()
{
    QObject *button = sender();
    if (!button) {
        return;
    }
    QString number = button->objectName();
    // What is left is the 1-based number, so the name ending in 3 selects index 2. The label must
    // be the same text that setupUi() used for the names.
    number.remove(channelName(), Qt::CaseSensitive);
    bool ok = false;
    const int chosen = number.toInt(&ok) - 1;
    // A click on the line in use changes nothing and leaves the pop-up open.
    if (!ok || chosen == m_currentLine) {
        return;
    }
    m_currentLine = chosen;
    const QStringList lines = channelUrls();
    const QString newUrl = lines.value(m_currentLine);
    const QString oldUrl =
        m_previousLine >= 0 && m_previousLine < lines.size() ? lines.at(m_previousLine) : QString();
    // The hub, not the pop-up, is the timer's context, because close() deletes the pop-up and
    // would take the pending call with it.
    NotificationCenter *hub = NotificationCenter::instance();
    // Announced after the pop-up is gone, so that the replay restarts
    // without it.
    QTimer::singleShot(1, hub, [hub, newUrl] { emit hub->signal_vodUrlChanged(newUrl); });
    // Reported before m_previousLine is overwritten, as the report needs both the old and the new
    // line.
    reportReplayChangeLine(QString::number(m_previousLine + 1), QString::number(m_currentLine + 1), oldUrl, newUrl);
    m_previousLine = m_currentLine;
    close();
}

bool playbackChangeChannelPopupView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        close();
        return true;
    }
    return QDialog::event(event);
}
