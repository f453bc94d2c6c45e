#pragma once

#include "widgets/webadapter.h"

// The page bridge of a courseware view, published as "webAdapter": loads the
// page, runs the adapter's scripts and relays the page's scroll and
// page-change notices. Owned by the courseware adapter.
class PdfWebAdapter : public WebAdapter
{
    Q_OBJECT

public:
    PdfWebAdapter(QWebView *view, const QString &name);

signals:
    void signal_updateScrollOffset(int offset);
    void signal_updateCanvasArea(int height);
    void signal_pageChanged();

public slots:
    // Called by the page.
    void notifyUpdateScrollOffset(int offset);
    void notifyUpdateCanvasArea(int height);
    void notifyPageChanged();
};
