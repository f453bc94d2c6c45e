/*
 * Supplies the base behaviour of the action bar: the hooks do nothing, and only the class status
 * has an effect, switching the whole bar on or off.
 */
#include "classroom/classboardactionframe.h"

#include "app/classentry.h"

ClassBoardActionFrame::ClassBoardActionFrame(QWidget *parent)
    : QFrame(parent)
{
}

void ClassBoardActionFrame::setup() {}
void ClassBoardActionFrame::restoreVolume() {}
void ClassBoardActionFrame::classStarted(const ClassEntry *) {}
void ClassBoardActionFrame::classEnd(const ClassEntry *) {}

void ClassBoardActionFrame::classStatusUpdated(const ClassEntry *entry)
{
    // A null entry disables the bar. Disabling a widget in Qt disables its children too, so
    // buttons added by a subclass follow.
    setEnabled(entry && entry->isActive());
}

void ClassBoardActionFrame::updatePlaybackChannelButton(bool) {}

QWidget *ClassBoardActionFrame::networkStatusWidget()
{
    return nullptr;
}

void ClassBoardActionFrame::updateFrames() {}
void ClassBoardActionFrame::onContentVideo() {}
void ClassBoardActionFrame::onContentSlide() {}
void ClassBoardActionFrame::onPlaybackChannel(bool) {}
