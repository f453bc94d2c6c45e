#pragma once

#include "widgets/basedragframe.h"

#include <QString>

#include <memory>

class DiceWebadapter;
class QWebView;

// The dice window: a small draggable frame with the dice page, the teacher's
// page (a die that rolls on a click) or the students' page (the same die,
// which only follows). A teacher's click on the resting die draws a new number,
// a click while it turns plays the same number again; either way the number
// is announced with signal_numberChanged. Made, sized and shown by the dice
// manager; deleted on close. GUI thread only.
class DiceDisplayDialog : public BaseDragFrame
{
    Q_OBJECT

public:
    explicit DiceDisplayDialog(QWidget *parent = nullptr);
    ~DiceDisplayDialog() override;

    // Rolls the page to the number (numbers outside 1 to 6 never reach the
    // page) and shows the dialog, centred when it was hidden.
    void showDiceAnimation(int number);
    int currentNumber() const { return m_number; }

    QWebView *webView() const { return m_webView; }
    DiceWebadapter *webAdapter() const { return m_webAdapter.get(); }

    // The dice page written into the local assets folder for the current
    // user's role; empty when it could not be written.
    static QString dicePageUrl();
    // The remote copy loaded when the local one cannot be written: the
    // configured "dicePageHost" (a built-in development host when none) and
    // "/light_demo/dicedemo/dice.html".
    static QString remotePageUrl();

signals:
    void signal_numberChanged(int number);
    void signal_diceClose();

public slots:
    void slot_onUserClickDice(bool restart);
    void slot_reload();
    void slot_onRequestCenterWindow(const QString &type);
    void slot_onWindowCloseRequested();

protected:
    void initContentLayout(QFrame *frame) override;
    void beforeClose() override;

private:
    void initViewResetWebadapter();

    int m_number = 0;
    QWebView *m_webView = nullptr;
    std::shared_ptr<DiceWebadapter> m_webAdapter;
};
