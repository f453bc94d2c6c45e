#pragma once

#include "foundation/safesingleton.h"

#include <QObject>
#include <QPointer>

class QWebView;

// The message channel that runs in a hidden web page. This form holds the
// page's view for the main window and loads the channel's local page into it.
class MsgChannelManager : public QObject, public ns_utils::SafeSingleton<MsgChannelManager>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<MsgChannelManager>;

public:
    using ns_utils::SafeSingleton<MsgChannelManager>::instance;

    // The hidden view the channel page runs in; the main window owns it.
    void attachView(QWebView *view);
    bool isViewAttached() const { return !view.isNull(); }
    // Loads the channel's local page into the attached view.
    void loadLocalPage();

private:
    MsgChannelManager();
    ~MsgChannelManager() override;

    QPointer<QWebView> view;
};
