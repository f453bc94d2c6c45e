/*
 * Relays the page's scroll offset, canvas height and page-change calls as Qt signals, with the
 * values passed on unchanged.
 */
#include "documents/web/pdfwebadapter.h"

PdfWebAdapter::PdfWebAdapter(QWebView *view, const QString &name)
    : WebAdapter(view, name)
{}

void PdfWebAdapter::notifyUpdateScrollOffset(int offset)
{
    emit signal_updateScrollOffset(offset);
}

void PdfWebAdapter::notifyUpdateCanvasArea(int height)
{
    emit signal_updateCanvasArea(height);
}

void PdfWebAdapter::notifyPageChanged()
{
    emit signal_pageChanged();
}
