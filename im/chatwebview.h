#pragma once

#include <QWidget>

class ClassEntry;

// The class chat page of the classroom. The classroom registers it with the
// client context; the class record tells it when an experience lesson starts
// or ends. GUI thread only.
class ChatWebView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Tells the chat page that the experience lesson started or ended, and when.
    virtual void experienceLessonStatusChanged(const ClassEntry *entry);
};
