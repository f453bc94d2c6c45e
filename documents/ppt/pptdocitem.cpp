/*
 * Joins a PowerPoint adapter to the open-once item, giving the show just the render widget when
 * the container is a preview frame.
 */
#include "documents/ppt/pptdocitem.h"

#include "documents/ppt/pptadapter.h"
#include "preview/previewframe.h"

namespace {

QWidget *slideArea(QWidget *container)
{
    // Any other widget, or null, is passed through unchanged.
    if (auto *frame = qobject_cast<PreviewFrame *>(container)) {
        return frame->renderWidget();
    }
    return container;
}

} // namespace

PPTDocItem::PPTDocItem(const QString &docId, QWidget *container, const QString &path)
    : OpenOnceDocItem(docId, container, path)
{
    setDocType(1);
    setAdapter(new PPTAdapter(docId, slideArea(container)));
}
