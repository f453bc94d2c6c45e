#pragma once

#include <QFrame>

// The side panel of the classroom (chat, notices, member list), one kind per
// class type.
class ExploreFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ExploreFrame(QWidget *parent = nullptr);

public slots:
    // Brings the chat messages into view, as after a snapshot was sent to
    // the chat. The base panel is nothing but its messages: it shows itself.
    virtual void showMessageFrame();
};
