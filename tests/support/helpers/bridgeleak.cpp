// A page script calls a bridge method that loses 4,321 bytes. A leak-checking
// build must report that leak whatever suppressions it is given: it is ours,
// though WebKit called it.
#include "bridgeleak.h"

#include <QApplication>
#include <QWebFrame>
#include <QWebPage>

#include <cstdlib>
#include <cstring>

int LeakingBridge::lose()
{
    auto *lost = static_cast<char *>(std::malloc(LostBytes));
    std::memset(lost, 1, LostBytes);
    return lost[LostBytes - 1];
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LeakingBridge bridge;
    QWebPage page;
    page.mainFrame()->addToJavaScriptWindowObject(QStringLiteral("bridge"), &bridge);
    const QVariant result = page.mainFrame()->evaluateJavaScript(QStringLiteral("bridge.lose();"));
    return result.toInt() == 1 ? 0 : 3;
}
