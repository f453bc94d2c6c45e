#pragma once

#include <QFrame>
#include <QPointer>

class MyChatEdit;
class SnappopupMenu;

// The chat input under the chat page: the text edit with, when buttons are
// shown, the snapshot button on its left and the send button on its right.
// It grows with the edit's text and switches the edit's style between the
// hint and the user's text. GUI thread only.
class ChatInputFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ChatInputFrame(QWidget *parent = nullptr);

    MyChatEdit *chatEdit() const { return edit; }

    virtual void setupUi();
    virtual void resetInput();
    // Matters only before setupUi.
    virtual void setShowButtons(bool show);

public slots:
    virtual void changeStyle(bool showHint);
    virtual int getDefaultHeight() const { return 62; }
    void contentHeighChange(int detHeight);
    void slot_onclickSnapshot();

private:
    MyChatEdit *edit = nullptr;
    bool showButtons = true;
    QPointer<SnappopupMenu> snapshotMenu;
};
