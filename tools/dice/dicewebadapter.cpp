/*
 * Passes dice numbers into the page as a script call and the page's clicks back out as a signal.
 * The page must first name its function through setCallback; until then setDiceNumber parks the
 * number in m_waitingNumber, and setCallback plays it. Both paths end in notifyDiceNumberToPage,
 * which checks number and name before it runs anything.
 */
#include "tools/dice/dicewebadapter.h"

#include "foundation/textutils.h"

#include <QRegularExpression>
#include <QtDebug>

namespace {

bool isDiceNumber(int number)
{
    return number >= 1 && number <= 6;
}

} // namespace

DiceWebadapter::DiceWebadapter(QWebView *view, const QString &name)
    : WebAdapter(view, name)
{}

bool DiceWebadapter::isDottedIdentifier(const QString &name)
{
    // The pattern is compiled once and kept. "dice.roll" matches; "dice..roll", "1dice" and
    // "roll(1)" do not.
    static const QRegularExpression dotted(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    return name.size() <= 256 && dotted.match(name).hasMatch();
}

void DiceWebadapter::setDiceNumber(int number)
{
    qInfo() << "DiceWebadapter::setDiceNumber:" << number;
    if (m_callbackName.isEmpty()) {
        qInfo() << "DiceWebadapter::setDiceNumber,callback is not ready,just cache";
        m_waitingNumber = number;
        return;
    }
    notifyDiceNumberToPage(number);
}

void DiceWebadapter::setCallback(const QString &callbackName)
{
    qInfo().noquote() << QStringLiteral("DiceWebadapter::setCallback:") + utility::cutForLog(callbackName);
    if (!isDottedIdentifier(callbackName)) {
        qWarning().noquote() << QStringLiteral("DiceWebadapter::setCallback:not a function name:") +
                                    utility::cutForLog(callbackName);
        return;
    }
    m_callbackName = callbackName;
    // The range check also covers the case that nothing waits, since 0 is no dice number.
    if (isDiceNumber(m_waitingNumber)) {
        notifyDiceNumberToPage(m_waitingNumber);
    }
}

void DiceWebadapter::userClick(const QString &state)
{
    qInfo().noquote() << QStringLiteral("DiceWebadapter::userClick:") + utility::cutForLog(state);
    if (state == QLatin1String("animationrunning")) {
        emit signal_userClick(false);
    } else if (state == QLatin1String("animationstop")) {
        emit signal_userClick(true);
    } else {
        qWarning().noquote() << QStringLiteral("DiceWebadapter::userClick state is wrong:") + utility::cutForLog(state);
    }
}

void DiceWebadapter::notifyDiceNumberToPage(int number)
{
    // This method can be called directly, so it repeats the checks; an empty name fails the
    // pattern as well.
    if (!isDiceNumber(number) || !isDottedIdentifier(m_callbackName)) {
        qInfo() << "DiceWebadapter::notifyDiceNumberToPage:may be callback is not set yet:" << number;
        return;
    }
    // Cleared once the number is played, so a page that registers its function again does not roll
    // the old number. With "dice.roll" and 4 the script is "dice.roll(4)".
    m_waitingNumber = 0;
    const QString script = QStringLiteral("%1(%2)").arg(m_callbackName, QString::number(number));
    qInfo().noquote() << QStringLiteral("DiceWebadapter:eval js:") + script;
    evaluateJavaScript(script);
}
