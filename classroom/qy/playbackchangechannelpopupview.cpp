#include "classroom/qy/playbackchangechannelpopupview.h"

#include "widgets/uiresourcemanager.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

playbackChangeChannelPopupView::playbackChangeChannelPopupView(QWidget *parent, int lineCount, int currentLine)
    : QDialog(parent)
    , m_lineCount(qMax(0, lineCount))
    , m_currentLine(currentLine)
{}

void playbackChangeChannelPopupView::setup()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("playbackChangeChannelPopupFrame"));
    frame->setStyleSheet(UiResourceManager::instance()->getBackground(frame->objectName()));
    outer->addWidget(frame);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    auto *group = new QButtonGroup(this);
    const QString name = UiResourceManager::instance()->getString(QStringLiteral("studentChannelName"));
    for (int i = 0; i < m_lineCount; ++i) {
        auto *button = new QPushButton(name + QString::number(i + 1), frame);
        button->setObjectName(QStringLiteral("playbackLine%1").arg(i));
        button->setCheckable(true);
        button->setChecked(i == m_currentLine);
        button->setFixedSize(110, 26);
        button->setFocusPolicy(Qt::NoFocus);
        group->addButton(button, i);
        column->addWidget(button);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int line) {
        m_currentLine = line;
        emit signal_lineChosen(line);
        close();
    });
    adjustSize();
}

void playbackChangeChannelPopupView::showAt(QWidget *anchor)
{
    if (anchor) {
        const QPoint global = anchor->mapToGlobal(QPoint(0, 0));
        move(global.x() - (width() - anchor->width()) / 2, global.y() + anchor->height() + 1);
    }
    show();
}

bool playbackChangeChannelPopupView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        close();
        return true;
    }
    return QDialog::event(event);
}
