#pragma once

#include <QFrame>

class ChatInputFrame;
class ChatWebView;

// The classroom's chat panel: the chat page on top, the chat input below.
// It wires the input to the page's bridge, reopens the IM session for the
// class, passes picture upload progress from the business service to the
// page and turns the bridge's login, disconnect and mute notices into the
// input's state. GUI thread only.
class ImFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ImFrame(QWidget *parent = nullptr);

    // Builds the panel once; a second call only logs.
    virtual void setup();
    // Null before setup.
    ChatWebView *chatWebView() const { return chatView; }
    ChatInputFrame *chatInputFrame() const { return inputFrame; }
    // Input back to waiting; the chat page logged out.
    void reset();

public slots:
    void onChatLogInSuccess();
    void onChatDisconnect();
    void slotUnspeakNotify(bool prohibit);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    ChatWebView *chatView = nullptr;
    ChatInputFrame *inputFrame = nullptr;
};
