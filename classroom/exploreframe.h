#pragma once

#include <QFrame>
#include <QPointer>

class ChatWebView;
class ClassEntry;
class SmallClassChatView;

// The side frame of the classroom page: a fixed-width column beside the
// class board holding, from the top, the participant videos the page hands
// over and the chat frame of the class. It is the base of every variant's
// side frame: the page and the notification hub drive the variants through
// its virtual hooks. GUI thread only.
class ExploreFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ExploreFrame(QWidget *parent = nullptr);
    // Closes the small-class chat dialog; the chat frame goes with its parent.
    ~ExploreFrame() override;

    // Builds the frame once: the width, the chat frame, the hub's class
    // events. Later calls only log.
    virtual void setup();
    // The class was left: the chat frame logs out, the small-class pop view hides.
    virtual void reset();
    // Puts the participant videos above the chat and follows their width.
    // Null changes nothing.
    virtual void setActorsPreviewFrame(QWidget *frame);
    // Width for full-screen and normal mode ("fsExploreFrameWidth" 320,
    // "exploreFrameWidth" 240 unless the dimen table says otherwise).
    virtual void showFullScreen();
    virtual void showNormal();

public slots:
    virtual void classStarted(const ClassEntry *classEntry);
    virtual void classEnd(const ClassEntry *classEntry);
    // Loads the chat page over plain HTTP once the board is ready.
    virtual void classBoardReady();
    virtual void classStatusUpdated(const ClassEntry *classEntry);
    virtual void showMessageFrame();
    virtual void onResetUnReadMsg();

public:
    // A title bar for a variant's chat frame; the caller owns it.
    virtual QFrame *createImTitleBar();
    virtual void refreshUserRole();

    // Makes the chat frame, which opens the class's IM session: in class
    // modes 2 and 4 inside a small-class chat dialog (parented to this
    // frame's parent), otherwise as a child of this frame. The chat view is
    // registered with the client context.
    QWidget *createImFrame();
    // Null until the chat frame is made.
    QWidget *imFrame() const;
    ChatWebView *chatWebView() const;
    SmallClassChatView *smallClassChatView() const;
    // The main window asks while a web view wants modal mode; nothing to do here.
    void enableWebViewModal(bool enable);
    bool isSetup() const { return m_isSetup; }

    void setVisible(bool visible) override;

public slots:
    void actorsPreviewFrameWidthChanged(int width);

signals:
    // The frame's width changed; the page re-activates its layout.
    void signal_widthChanged();

protected:
    void markSetup() { m_isSetup = true; }

private:
    bool m_isSetup = false;
    QPointer<QWidget> m_imFrame;
    QPointer<ChatWebView> m_chatWebView;
    QPointer<SmallClassChatView> m_smallClassChatView;
};
