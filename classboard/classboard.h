#pragma once

#include <QFrame>

// The class board of a class: the base of the role boards. This form holds
// the content frame that dialogs centre over and the full-screen switches.
class ClassBoard : public QFrame
{
    Q_OBJECT

public:
    explicit ClassBoard(QWidget *parent = nullptr);

    // The board's content area; never null.
    QFrame *contentFrame() const { return m_contentFrame; }
    // Shows or hides the content area and its separator line.
    void setContentVisible(bool visible);

    // While the board's class is in status 2, the recorder is told that its
    // target window was resized.
    virtual void showFullscreen();
    virtual void showNormal();

private:
    void tellRecorder();

    QFrame *m_contentFrame = nullptr;
    QFrame *m_separatorLine = nullptr;
};
