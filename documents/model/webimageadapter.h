#pragma once

#include "documents/model/slideadapter.h"

#include <QPointer>

class QWebView;

// Shows a picture on the web in a web view. Load errors are not reported.
class WebImageAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    WebImageAdapter(const QString &docId, QWidget *container);
    // The view belongs to the layout that holds it; one that never got a
    // parent is deleted here.
    ~WebImageAdapter() override;

    // Starts loading (the URL parsed tolerantly) and answers true at once.
    bool openPresentation(const QString &url) override;
    using SlideAdapter::openPresentation;
    QWidget *view() override;
    void activate() override;
    void deactivate() override;
    int docType() override;

private:
    QPointer<QWebView> m_view;
};
