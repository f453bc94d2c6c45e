/*
 * Sets up a document item of type 4 with a WhiteBoardAdapter.
 */
#include "docs/scribble/whiteboarddocitem.h"

#include "docs/scribble/whiteboardadapter.h"
#include "foundation/clock.h"
#include "widgets/uiresourcemanager.h"

WhiteBoardDocItem::WhiteBoardDocItem(const QString &docId, QWidget *container, const QString &path)
    : DocItem(docId, container, path)
{
    setDocType(4);
    // The time tells boards apart to the second: one made at 14:05:09 ends in 140509.
    setFileName(UiResourceManager::instance()->getString(QStringLiteral("whiteboard")) +
                Clock::current().currentDateTime().toString(QStringLiteral("hhmmss")));
    setAdapter(new WhiteBoardAdapter(docId, container));
}
