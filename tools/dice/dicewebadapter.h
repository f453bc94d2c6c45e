#pragma once

#include "widgets/webadapter.h"

// The bridge of the dice page ("webAdapter"). The page registers the name of
// its roll function once loaded; numbers the client rolls before that wait
// here (the last one wins) and are played when the name arrives. The page's
// clicks on the die come back as signal_userClick. The dice dialog owns it.
// GUI thread only.
class DiceWebadapter : public WebAdapter
{
    Q_OBJECT

public:
    DiceWebadapter(QWebView *view, const QString &name);

    // Plays the number in the page, or keeps it until the page registered its
    // roll function.
    void setDiceNumber(int number);
    // Runs "<callback>(<number>)" in the page; a number outside 1 to 6 or a
    // missing callback only logs.
    void notifyDiceNumberToPage(int number);

    QString callbackName() const { return m_callbackName; }
    // 0 when no number waits.
    int waitingNumber() const { return m_waitingNumber; }

    // A name the client may run as a function: identifiers joined by dots
    // ("random", "dice.roll"). Anything else would be script of the page's
    // choosing run by the client.
    static bool isDottedIdentifier(const QString &name);

public slots:
    // Page: the roll function's name. A name that is no dotted identifier is
    // logged and not kept.
    void setCallback(const QString &callbackName);
    // Page: "animationstop" (the die rests: roll anew) or "animationrunning"
    // (the die turns: play the same number again).
    void userClick(const QString &state);

signals:
    void signal_userClick(bool restart);

private:
    QString m_callbackName;
    int m_waitingNumber = 0;
};
