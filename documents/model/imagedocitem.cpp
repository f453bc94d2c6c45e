/*
 * Ties the document type 3 to an ImageAdapter on the same id and container.
 */
#include "documents/model/imagedocitem.h"

#include "documents/model/imageadapter.h"

ImageDocItem::ImageDocItem(const QString &docId, QWidget *container, const QString &path)
    : OpenOnceDocItem(docId, container, path)
{
    setDocType(3);
    setAdapter(new ImageAdapter(docId, container));
}
