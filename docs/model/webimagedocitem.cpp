/*
 * Sets up a document item of type 3 that is displayed through a WebImageAdapter.
 */
#include "docs/model/webimagedocitem.h"

#include "docs/model/webimageadapter.h"

WebImageDocItem::WebImageDocItem(const QString &docId, QWidget *container, const QString &url)
    : OpenOnceDocItem(docId, container, url)
{
    setDocType(3);
    setAdapter(new WebImageAdapter(docId, container));
}
