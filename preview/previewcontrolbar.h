#pragma once

#include <QFrame>
#include <QPointer>

class PreviewVideoHolder;
class UserState;

// The strip over the lower edge of a tile: the member's name and, for a
// teacher, the buttons that act on that member.
class PreviewControlBar : public QFrame
{
    Q_OBJECT

public:
    PreviewControlBar(QWidget *parent, PreviewVideoHolder *holder);
    ~PreviewControlBar() override;

    virtual void setupUi();
    virtual void updateUserState(const UserState *state);
    void setNameFrameVisible(bool visible);

protected:
    QPointer<PreviewVideoHolder> m_holder;
    QFrame *m_nameFrame = nullptr;
};
