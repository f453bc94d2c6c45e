#pragma once

#include <QWidget>

// The chat view of the small class. Only its instance pointer exists yet:
// the floating previews raise it above themselves when it is shown.
class SmallClassChatView : public QWidget
{
    Q_OBJECT

public:
    // The current small-class chat view; null while there is none.
    static SmallClassChatView *instance();

protected:
    explicit SmallClassChatView(QWidget *parent = nullptr);
    ~SmallClassChatView() override;
};
