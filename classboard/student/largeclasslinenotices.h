#pragma once

class QString;

// The large class's notices of its line changes: whether the player is
// changing to another line, with the one toast that says so, and the tip
// toast of a pending automatic change. A new notice of a kind replaces the
// one still shown. Held by the board. GUI thread only.
class LargeClassLineNotices
{
public:
    bool isChanging() const { return m_changing; }
    // 0 while no such toast is shown.
    int changeToastId() const { return m_changeToastId; }
    int tipToastId() const { return m_tipToastId; }

    // A change began; key names its toast's text.
    void changeStarted(const QString &key);
    void changeEnded();
    void showTip();
    void closeTip();
    // Both toasts close; the change state stays as it is.
    void closeToasts();

private:
    bool m_changing = false;
    int m_changeToastId = 0;
    int m_tipToastId = 0;
};
