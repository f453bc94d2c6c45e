/*
 * Pairs the web picture adapter with the item's open-once handling; the item's type is set to 3
 * although the adapter itself answers 6.
 */
#include "documents/model/webimagedocitem.h"

#include "documents/model/webimageadapter.h"

WebImageDocItem::WebImageDocItem(const QString &docId, QWidget *container, const QString &url)
    : OpenOnceDocItem(docId, container, url)
{
    setDocType(3);
    setAdapter(new WebImageAdapter(docId, container));
}
