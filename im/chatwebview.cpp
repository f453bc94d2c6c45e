#include "im/chatwebview.h"

#include "app/classentry.h"

#include <QDebug>

void ChatWebView::experienceLessonStatusChanged(const ClassEntry *entry)
{
    if (!entry) {
        return;
    }
    // The page itself arrives with the chat; until then the change is only logged.
    qDebug().nospace() << "ChatWebView::experienceLessonStatusChanged: status=" << entry->status();
}
