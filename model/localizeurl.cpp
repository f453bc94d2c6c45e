/*
 * Rewrites a page URL in place for the UI language, taking "ch" when there is no client context.
 */
#include "model/localizeurl.h"

#include "model/clientcontext.h"

namespace utility {

void localizeUrl(QString *url)
{
    if (!url) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    const QString language = context ? context->language() : QStringLiteral("ch");
    const bool chinese = language == QLatin1String("ch");
    const QLatin1String target = chinese ? QLatin1String("/zh/") : QLatin1String("/en/");
    // With "ch", "/zh/a/en/b" stays whole here; replace() would change every "/en/" in it.
    if (url->contains(target)) {
        return;
    }
    url->replace(chinese ? QLatin1String("/en/") : QLatin1String("/zh/"), target);
}

} // namespace utility
