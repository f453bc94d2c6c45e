#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class UserState;
class VideoHolder;

// The strip under the class board's primary video: the name of the member
// shown there (never the own name) and a raised-hand mark while that member's
// hand is up. It remembers the visibility its owner asked for, so that a
// render does not show a bar the owner hid. GUI thread only.
class PrimaryViewControlBar : public QFrame
{
    Q_OBJECT

public:
    explicit PrimaryViewControlBar(VideoHolder *holder);

    void setVisible(bool visible) override;
    virtual void setupUi();
    void updateUserState(const UserState *state);

public slots:
    void previewReseted();
    void previewRendered();

private:
    QPointer<VideoHolder> m_holder;
    QLabel *m_nameLabel = nullptr;
    bool m_visibleWanted = true;
    QLabel *m_handsUpLabel = nullptr;
};
