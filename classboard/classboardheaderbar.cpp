#include "classboard/classboardheaderbar.h"

#include <QtDebug>

ClassBoardHeaderBar::ClassBoardHeaderBar(QWidget *parent)
    : DoubleClickableFrame(parent)
{
}

QWidget *ClassBoardHeaderBar::networkButton()
{
    return nullptr;
}

ClassBoardActionFrame *ClassBoardHeaderBar::actionFrame()
{
    return nullptr;
}

void ClassBoardHeaderBar::exitClassRoom()
{
    qInfo() << "ClassBoardHeaderBar::exitClassRoom";
}

void ClassBoardHeaderBar::slot_minimumSize()
{
    qInfo() << "ClassBoardHeaderBar::slot_minimumSize";
}

void ClassBoardHeaderBar::leaveRoom() {}
