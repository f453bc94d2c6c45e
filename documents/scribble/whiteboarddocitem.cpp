#include "documents/scribble/whiteboarddocitem.h"

#include "documents/model/doccontainer.h"
#include "documents/scribble/whiteboardadapter.h"
#include "foundation/clock.h"
#include "widgets/uiresourcemanager.h"

WhiteBoardDocItem::WhiteBoardDocItem(const QString &docId, QWidget *container, const QString &path)
    : DocItem(docId, container, path)
{
    setDocType(4);
    setFileName(UiResourceManager::instance()->getString(QStringLiteral("whiteboard")) +
                Clock::current().currentDateTime().toString(QStringLiteral("hhmmss")));
    setAdapter(new WhiteBoardAdapter(docId, container));
}

namespace {

DocItem *makeWhiteBoardItem(const QString &key, QWidget *content, const QString &path, int)
{
    return new WhiteBoardDocItem(key, content, path);
}

// Whiteboard pages (type 4) are among the kinds every container knows from
// the start, as the built-in ones are.
const bool s_whiteboardKindRegistered =
    (DocContainer::registerDocKind(4, DocContainer::Bars::None, &makeWhiteBoardItem), true);

} // namespace
