#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QStringList>

#include <memory>

class NinePatch;
class QLabel;
class QPushButton;
class QTimer;

// The client's one modal message box: a frameless rounded dialog with a
// centred message, OK, optionally Cancel and extra named buttons, an optional
// auto-close countdown, and dragging. It runs only as the main window's one
// registered modal dialog: exec() while another is registered (or without a
// main window) shows nothing and returns 0, except a question the user asked
// for over a registered window that runs no loop of its own (setAskedByUser).
class ConfirmDialog : public QDialog
{
    Q_OBJECT

public:
    // Type 1: a tip with OK only; any other type (callers use 2): OK and
    // Cancel. Extra button i has caption extraTexts[i] and object name
    // extraNames[i]; only as many buttons as both lists have entries.
    ConfirmDialog(QWidget *parent, int type, bool centreOnMainWindow, const QStringList &extraTexts = QStringList(),
                  const QStringList &extraNames = QStringList());
    ~ConfirmDialog() override;
    static ConfirmDialog *create(QWidget *parent, int type, bool centreOnMainWindow,
                                 const QStringList &extraTexts = QStringList(),
                                 const QStringList &extraNames = QStringList());

    void setText(const QString &text);
    // Kept and shown in a child label "hinttext", when the dialog has one.
    void setHintText(const QString &text);
    void setOkButtonText(const QString &text);
    // No effect on a one-button tip.
    void setCancelButtonText(const QString &text);
    // Counts down once a second, showing "largeclassStudentSignInDlg" with
    // seconds - 1, ... 0, and closes a second after 0 without OK.
    void setAutoExitSeconds(int seconds);
    // A question the user asked for (leaving the class): it also shows while
    // the registered modal dialog is a window that runs no modal loop (the
    // online test, which a class message opened), above it, and takes the
    // registration over until it is answered.
    void setAskedByUser(bool asked) { m_askedByUser = asked; }

    // Called once the modal loop of exec() has ended, before the dialog is
    // unregistered.
    using CloseCallback = void (*)(ConfirmDialog *dialog, int result, void *data);
    void setCloseCallback(CloseCallback callback, void *data);

    bool isOkClicked() const { return m_okClicked; }
    // "ok", "cancel" or the object name of the extra button that closed the
    // dialog, compared ignoring case; Escape and the countdown leave it empty.
    bool clickedButtonIs(const QString &name) const;

public slots:
    void clickOk();
    void clickCancel();
    void otherButtonClicked();
    // Always 0: every button closes the dialog; read isOkClicked() and
    // clickedButtonIs() for the outcome.
    int exec() override;
    void slot_onTimerAutoExit();
    virtual void deleteLater();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Return, Enter and Space press the default button (OK), as in any
    // dialog: the buttons themselves take no keyboard focus. Escape closes
    // without a button.
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    QPushButton *makeButton(const QString &objectName, const QString &caption, int width, const QString &style);

    int m_type;
    bool m_dragging = false;
    QPoint m_dragOffset;
    QString m_text;
    QString m_hintText;
    bool m_okClicked = false;
    int m_layoutUnit = 1;
    QImage m_backgroundImage;
    std::unique_ptr<NinePatch> m_ninePatch;
    QStringList m_extraTexts;
    QStringList m_extraNames;
    QString m_clickedButton;
    QTimer *m_countdownTimer = nullptr;
    int m_countdown = 0;
    CloseCallback m_closeCallback = nullptr;
    void *m_closeCallbackData = nullptr;
    QLabel *m_textLabel = nullptr;
    bool m_askedByUser = false;
};

// One-button tip with the text; returns exec()'s result.
int popTipDialog(const QString &text, bool centreOnMainWindow = true, QWidget *parent = nullptr);
// The tip of the string-table text of the key; nothing for a key without text.
void popTipDialogWithKey(const QString &key, bool centreOnMainWindow = true, QWidget *parent = nullptr);
// OK/Cancel over the main window; true only when OK closed it.
bool popInquiryDlg(const QString &text, const QString &hint = QString(), QWidget *parent = nullptr);
// The inquiry of the key's text (and the hint key's text); false without a
// dialog for a key without text.
bool popInquiryDlgWithKey(const QString &key, const QString &hintKey = QString(), QWidget *parent = nullptr);
