// The teacher board's received class commands (document sync, pointer,
// messages, sync-state and responder requests) and its own pointer.
#include "classboard/teacher/teacherclassboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/classboardheaderbar.h"
#include "classboard/classcontroller.h"
#include "classboard/commands/classboardcommands.h"
#include "classboard/user.h"
#include "classroom/plugincontext.h"
#include "docs/web/webpptadapter.h"
#include "devices/devicecontroller.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "docs/model/slideadapter.h"
#include "im/onlinedocsession.h"
#include "im/onlinelistcommunicator.h"
#include "preview/videoholder.h"
#include "recording/docrecorder.h"
#include "report/recordstatereporter.h"
#include "stream/captureadapter.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

void TeacherClassBoard::onRecivedOnlineDocCmd(const QString &command, const QString &version)
{
    if (version != QLatin1String("1.0")) {
        qInfo() << "online document command protocal version not match";
        return;
    }
    qInfo().noquote() << "on recived online document command, msg=" + command;
    const QJsonObject object = QJsonDocument::fromJson(command.toUtf8()).object();
    const QString cmd = object.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("mouseEvent")) {
        showDocumentCursor(object.value(QStringLiteral("type")).toInt(), object.value(QStringLiteral("x")).toInt(),
                           object.value(QStringLiteral("y")).toInt(), object.value(QStringLiteral("w")).toInt(),
                           object.value(QStringLiteral("h")).toInt(), object.value(QStringLiteral("uid")).toString(),
                           object.value(QStringLiteral("name")).toString(), false);
    } else if (cmd == QLatin1String("authorizeDocOperationAck")) {
        emit signal_authorizeDocOperationResult(object.value(QStringLiteral("uid")).toString(), 0,
                                                object.value(QStringLiteral("result")).toInt() != 0);
    } else if (cmd == QLatin1String("requestDocSync")) {
        handleRequestDocSyncCommand(object);
    } else if (cmd == QLatin1String("docSendMessage")) {
        handleDocSendMessageCommand(object);
    }
    if (ClientContext *context = ClientContext::instance()) {
        if (PluginContext *plugin = context->pluginContext()) {
            plugin->sendDocMessage(command, version);
        }
    }
}

void TeacherClassBoard::handleRequestDocSyncCommand(const QJsonObject &object)
{
    qInfo() << "TeacherClassBoard::handleRequestDocSyncCommand: " << object;
    DocContainer *container =
        m_docManager ? m_docManager->findDocContainer(object.value(QStringLiteral("docID")).toString()) : nullptr;
    if (!container || !container->docItem()) {
        qInfo() << " -- doc has removed";
        return;
    }
    const QString from = object.value(QStringLiteral("from")).toString();
    if (from.isEmpty()) {
        return;
    }
    const QString aspects = object.value(QStringLiteral("aspects")).toString();
    qInfo().noquote() << " -- synchronize " << aspects << " to: " << from;
    container->docItem()->sync(aspects, from);
}

void TeacherClassBoard::handleDocSendMessageCommand(const QJsonObject &object)
{
    const QString docId = object.value(QStringLiteral("docID")).toString();
    QJsonValue contentValue = object.value(QStringLiteral("content"));
    QJsonObject content = contentValue.isObject()
                              ? contentValue.toObject()
                              : QJsonDocument::fromJson(contentValue.toString().toUtf8()).object();
    if (docId.isEmpty() || !content.contains(QStringLiteral("msg")) || !content.contains(QStringLiteral("body"))) {
        return;
    }
    DocContainer *container = m_docManager ? m_docManager->findDocContainer(docId) : nullptr;
    const std::shared_ptr<DocItem> item = container ? container->docItem() : nullptr;
    if (!item || item->docType() != 5) {
        return;
    }
    const QJsonValue body = content.value(QStringLiteral("body"));
    const QString bodyText = body.isObject()  ? QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact))
                             : body.isArray() ? QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact))
                                              : body.toVariant().toString();
    if (auto *web = qobject_cast<WebPPTAdapter *>(item->adapter())) {
        web->forwardDocSendMessage(content.value(QStringLiteral("msg")).toString(), bodyText);
    }
}

void TeacherClassBoard::showDocumentCursor(int type, int x, int y, int w, int h, const QString &uid,
                                           const QString &name, bool local)
{
    if (!m_activeSlideAdapter) {
        return;
    }
    m_applyingMouseEvent = true;
    m_activeSlideAdapter->dispatchMouseEvent(uid, name, type, x, y, w, h, local);
    m_applyingMouseEvent = false;
}

void TeacherClassBoard::onSlideMouseMove(int type, QPoint point, QSize rect)
{
    if (m_applyingMouseEvent || !mClassController) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const QString id = user ? user->id() : QString();
    const QString name = user ? user->name() : QString();
    if (!mClassController->isLargeClassTeacher()) {
        ClassBoardCommands::sendMouseEvent(type, point.x(), point.y(), rect.width(), rect.height(), name, id,
                                           QString());
    }
    showDocumentCursor(type, point.x(), point.y(), rect.width(), rect.height(), id, name, true);
}

void TeacherClassBoard::onRecievedSyncStateRequest(const QString &request, const QString &version)
{
    qInfo().noquote() << "TeacherClassBoard::onRecievedSyncStateRequest:" << request << version;
}

void TeacherClassBoard::onRecievedResponderCmd(const QString &command, const QString &version)
{
    qInfo().noquote() << "TeacherClassBoard::onRecievedResponderCmd:" << command << version;
}
