#include "classroom/qy/qyclassboardheaderbar.h"

#include "classroom/qy/qyclassboardactionframe.h"

#include <QLabel>
#include <QToolButton>
#include <QtDebug>

QyClassBoardHeaderBar::QyClassBoardHeaderBar(QWidget *parent)
    : ClassBoardHeaderBar(parent)
{
}

QWidget *QyClassBoardHeaderBar::networkButton()
{
    return qyActionFrame ? qyActionFrame->networkButton() : nullptr;
}

void QyClassBoardHeaderBar::setup()
{
    qyActionFrame = new QyClassBoardActionFrame(this);
    qyActionFrame->setup();
}

void QyClassBoardHeaderBar::reset() {}
void QyClassBoardHeaderBar::updateClassInfo(const ClassEntry *) {}
void QyClassBoardHeaderBar::onClassStarted(const ClassEntry *) {}
void QyClassBoardHeaderBar::onClassEnded(const ClassEntry *) {}
void QyClassBoardHeaderBar::onClassStatusUpdated(const ClassEntry *) {}

ClassBoardActionFrame *QyClassBoardHeaderBar::actionFrame()
{
    return qyActionFrame.data();
}

void QyClassBoardHeaderBar::setRecording(bool) {}

QString QyClassBoardHeaderBar::cutTitle(const QString &title, int maxLength)
{
    if (title.size() <= maxLength) {
        return title;
    }
    int cut = maxLength;
    if (cut > 0 && title.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return title.left(cut) + QStringLiteral("...");
}

void QyClassBoardHeaderBar::toggleClass()
{
    emit signal_toggleClass();
}

void QyClassBoardHeaderBar::updateStartButtonStatus(const ClassEntry *) {}

void QyClassBoardHeaderBar::exitClassRoom()
{
    ClassBoardHeaderBar::exitClassRoom();
}

QLabel *QyClassBoardHeaderBar::createCommonLabel(const QString &labelName, const QString &)
{
    auto *label = new QLabel(this);
    label->setObjectName(labelName);
    return label;
}

void QyClassBoardHeaderBar::enterEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    ClassBoardHeaderBar::enterEvent(event);
}

void QyClassBoardHeaderBar::updateClassStateLabel(const ClassEntry *) {}
