#pragma once

class QWebView;

// The developer aids of the client's web views: a context menu ("Reload",
// "Inspect") and the web inspector. A user's installation has none; the
// configuration asks for them ("evniornment" "develop" or "test", or
// "enableWebDebug" "true"). GUI thread only.
namespace webdebug {

// Whether the configuration asks for the developer aids.
bool enabled();
// Gives the view the context menu and the inspector, or no context menu.
// The menu, a child of the view, would otherwise take the look of the
// windows it shows in (a transparent background, dark text): it has a
// readable look of its own.
void apply(QWebView *view, bool on);
inline void apply(QWebView *view)
{
    apply(view, enabled());
}

} // namespace webdebug
