#pragma once

#include <QString>
#include <QTextEdit>

class CommonHintBar;
class QTimer;

// The chat's text input. It enforces the client's chat rules: at most 500
// characters (the excess before the cursor is cut with a tip), in the large
// class at most 3 messages in a 5-second window, nothing sent while the chat
// is logged out or the user muted, and a grey hint while empty. A message it
// hands on is escaped for a script string. GUI thread only.
class MyChatEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit MyChatEdit(QWidget *parent = nullptr);

    // Back to waiting for the chat: cleared, logged out, hint shown, disabled.
    void reset();
    void onChatLogInSuccess();
    void onChatDisconnect();
    // Muted (prohibit) or allowed again; the login state stays.
    void unspeakNotify(bool prohibit);

    void setHintVisible(bool show);
    void setHintText(const QString &text);
    // Shows the string-table text of the key in the tip bar above the edit.
    void showTip(const QString &key);

    bool isHintShown() const { return hintShown; }
    bool isLoggedIn() const { return loggedIn; }
    QString currentHintText() const { return hintText; }
    CommonHintBar *tipBar() const { return m_tipBar; }
    // The large class's send window (5000 ms); tests shorten it.
    void setRateWindow(int ms) { rateWindowMs = ms; }

    static constexpr int MaxLength = 500;

signals:
    void signal_changeStyle(bool showHint);
    // message is escaped for a script string; valid false asks the page to
    // show that nothing can be sent.
    void confirmSend(const QString &message, bool valid);
    void confirmSendInExperienceLesson(const QString &message);
    void areaheighChanged(int detHeight);

public slots:
    void slot_sendChatMsg();
    void slotTextChanged();
    void textAreaChanged();
    void resetTimer();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Puts the refused message back, with the cursor before the line break
    // that the Return key added.
    void keepText(const QString &message, int cursorPosition);
    void sendMessage(const QString &message);

    int extraHeight = 11;
    int maxDocHeight = 120;
    int maxLength = MaxLength;
    bool hintShown = false;
    bool loggedIn = false;
    bool tooFast = false;
    int sendCount = 0;
    int rateWindowMs = 5000;
    QTimer *rateTimer = nullptr;
    QString hintText;
    CommonHintBar *m_tipBar = nullptr;
};
