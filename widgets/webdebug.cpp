/*
 * Ties the developer aids of a web view to the configuration. apply() without a flag asks
 * enabled() and either sets up the menu and inspector or turns the menu off.
 */
#include "widgets/webdebug.h"

#include "model/currentcontext.h"

#include <QWebSettings>
#include <QWebView>

namespace webdebug {

bool enabled()
{
    // Either setting is enough alone; the comparisons are exact and case-sensitive, so "Test" does
    // not count.
    const QString environment = currentContextConfig(QStringLiteral("evniornment"));
    return environment == QLatin1String("develop") || environment == QLatin1String("test") ||
           currentContextConfig(QStringLiteral("enableWebDebug")) == QLatin1String("true");
}

void apply(QWebView *view, bool on)
{
    if (!view) {
        return;
    }
    if (!on) {
        view->setContextMenuPolicy(Qt::NoContextMenu);
        return;
    }
    view->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The attribute belongs to the current page's settings, so a view's own page must be set
    // before this call.
    view->page()->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    view->setStyleSheet(
        QStringLiteral("QMenu{background-color:#ffffff;color:#262626;border:1px solid #b4b4b4;padding:2px}"
                       "QMenu::item{background-color:transparent;padding:4px 24px 4px 12px}"
                       "QMenu::item:selected{background-color:#3a8ee6;color:#ffffff}"
                       "QMenu::item:disabled{color:#9a9a9a}"
                       "QMenu::separator{height:1px;background:#dcdcdc;margin:2px 6px}"));
}

} // namespace webdebug
