#include "im/msgchannelmanager.h"

#include <QUrl>
#include <QWebView>
#include <QtDebug>

MsgChannelManager::MsgChannelManager() = default;

MsgChannelManager::~MsgChannelManager() = default;

void MsgChannelManager::attachView(QWebView *webView)
{
    view = webView;
}

void MsgChannelManager::loadLocalPage()
{
    if (!view) {
        return;
    }
    qInfo() << "MsgChannelManager::loadLocalPage";
    view->load(QUrl(QStringLiteral("qrc:/html/htmls/msgchannel.html")));
}
