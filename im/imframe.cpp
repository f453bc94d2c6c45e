/*
 * Builds a frame in two stages: the constructor only styles it, and setup() creates the child
 * widgets and connects them. After that, control arrives through signals: upload progress and
 * typed messages go to the page's channel, while the channel's login and disconnect signals and
 * the member list's mute signal come back to slots here, which hand them to the chat edit. The
 * slots and reset() check their child pointers, since these stay null until setup() has run.
 */
#include "im/imframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "business/businessservice.h"
#include "im/chatinputframe.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "im/mychatedit.h"
#include "im/onlinelistcommunicator.h"
#include "report/reportcatalogue.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QVBoxLayout>

ImFrame::ImFrame(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("imFrame"));
    const ClientContext *context = ClientContext::instance();
    // A missing context counts as not being mode 3, so the frame then takes the resource manager's
    // background.
    if (context && context->classMode() == 3) {
        // The selector matches by object name, so it depends on the name set above and leaves
        // child widgets unstyled.
        setStyleSheet(QStringLiteral("#imFrame { background: transparent;}"));
    } else {
        setStyleSheet(UiResourceManager::instance()->getBackground(QStringLiteral("imFrame")));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImFrame::setup()
{
    // The view pointer doubles as the built flag; without this return a second call would add
    // another view and duplicate the connections.
    if (chatView) {
        qInfo("ImFrame::setup:imContent is not null ret");
        return;
    }
    qInfo() << "ImFrame::setup:" << this;
    chatView = new ChatWebView(this);
    // May be null, so each use is checked. The connections below hold the raw pointer and do not
    // extend the channel's life.
    const std::shared_ptr<ChatwebChannel> channel = chatView->chatChannel();

    const ClientContext *context = ClientContext::instance();
    if (BusinessService *service = context ? context->businessService() : nullptr) {
        if (channel) {
            connect(service, &BusinessService::signal_UploadpicStart, channel.get(), &ChatwebChannel::uploadpicStart);
            connect(service, &BusinessService::signal_UploadpicFinished, channel.get(),
                    &ChatwebChannel::uploadpicFinished);
            connect(service, &BusinessService::signal_UploadpicProcess, channel.get(),
                    &ChatwebChannel::uploadpicProcess);
        }
    }

    if (DefaultImSession *session = DefaultImSession::instance()) {
        // An open session is closed first, even when nothing reopens it: with no class entry, or
        // in an experience lesson, it stays closed.
        if (session->isOpened()) {
            session->close();
        }
        const ClassEntry *entry = currentContextClass();
        if (entry && !entry->isExperienceLesson()) {
            session->open(QString());
        }
    }

    chatView->setObjectName(QStringLiteral("imContent"));
    chatView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chatView);

    if (!inputFrame) {
        inputFrame = new ChatInputFrame(this);
    }
    inputFrame->setupUi();
    inputFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Bottom alignment holds the input to its hinted height despite the expanding policy, so spare
    // height goes to the chat view.
    layout->addWidget(inputFrame, 0, Qt::AlignBottom);

    if (MyChatEdit *edit = inputFrame->chatEdit()) {
        if (channel) {
            connect(edit, &MyChatEdit::confirmSend, channel.get(), &ChatwebChannel::onSendMessage);
        }
        // Goes straight to the view, so it is connected even without a channel.
        connect(edit, &MyChatEdit::confirmSendInExperienceLesson, chatView, &ChatWebView::appendText);
    }
    if (channel) {
        connect(channel.get(), &ChatwebChannel::chatLogInSuccess, this, &ImFrame::onChatLogInSuccess);
        connect(channel.get(), &ChatwebChannel::chatDisconnect, this, &ImFrame::onChatDisconnect);
    }
    // The cast gives null when the communicator is absent or of another type; mute notices are
    // then not connected, and later setup() calls do not retry.
    const auto onlineMember = std::dynamic_pointer_cast<OnlineListCommunicator>(
        MsgChannelManager::instance()->communicator(QStringLiteral("OnlineMember")));
    if (onlineMember) {
        connect(onlineMember.get(), &OnlineListCommunicator::sigSelfUnspeakStateNotify, this,
                &ImFrame::slotUnspeakNotify);
    }
}

void ImFrame::reset()
{
    qInfo() << "ImFrame::reset:" << this;
    // Widgets and connections survive a reset; before setup() both pointers are null and only the
    // log line is written.
    if (inputFrame) {
        inputFrame->resetInput();
    }
    if (chatView) {
        chatView->reset();
    }
}

void ImFrame::onChatLogInSuccess()
{
    qInfo() << "ImFrame::onChatLogInSuccess:" << this;
    // Reported before the input check, so the login is recorded even when there is no edit to
    // update.
    reportKeyTip(QStringLiteral("common"), QStringLiteral("13"), QStringLiteral("chat join sucess"));
    if (inputFrame && inputFrame->chatEdit()) {
        inputFrame->chatEdit()->onChatLogInSuccess();
    }
}

void ImFrame::onChatDisconnect()
{
    reportKeyTip(QStringLiteral("common"), QStringLiteral("14"), QStringLiteral("chat disconnect"));
    if (inputFrame && inputFrame->chatEdit()) {
        inputFrame->chatEdit()->onChatDisconnect();
    }
}

void ImFrame::slotUnspeakNotify(bool prohibit)
{
    if (inputFrame && inputFrame->chatEdit()) {
        inputFrame->chatEdit()->unspeakNotify(prohibit);
    }
}

void ImFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
}

void ImFrame::mouseMoveEvent(QMouseEvent *event)
{
    QFrame::mouseMoveEvent(event);
}
