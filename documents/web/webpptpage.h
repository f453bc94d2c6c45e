#pragma once

#include "widgets/pictures/guardedwebpage.h"

// The page of a courseware view: a courseware page never opens a dialog.
// Alerts are dropped, confirmations and prompts answer yes.
class WebPPTPage : public GuardedWebPage
{
    Q_OBJECT

public:
    explicit WebPPTPage(QObject *parent = nullptr);

protected:
    void javaScriptAlert(QWebFrame *frame, const QString &msg) override;
    bool javaScriptConfirm(QWebFrame *frame, const QString &msg) override;
    bool javaScriptPrompt(QWebFrame *frame, const QString &msg, const QString &defaultValue, QString *result) override;
};
