#pragma once

#include <QFrame>

class ChatWebView;

// The side panel of the classroom page (chat, notices, member list), one kind
// per class type. The plain frame does nothing in its hooks. GUI thread only.
class ExploreFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ExploreFrame(QWidget *parent = nullptr);
    ~ExploreFrame() override;

    // The start page asks its panels to take or give back the input while it
    // shows a modal page of its own.
    virtual void enableWebViewModal(bool enable);
    // The chat page shown in this panel; null while it has none.
    ChatWebView *chatWebView() const;

public slots:
    // Brings the chat messages into view, as after a snapshot was sent to
    // the chat. The base panel is nothing but its messages: it shows itself.
    virtual void showMessageFrame();
};
