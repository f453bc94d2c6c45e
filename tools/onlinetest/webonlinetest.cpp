#include "tools/onlinetest/webonlinetest.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "im/defaultimsession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtDebug>

namespace {

// Ids arrive as numbers or numeric strings; anything else is no id.
bool readId(const QJsonValue &value, int *id)
{
    bool ok = false;
    const int number = value.isDouble() ? value.toInt(-1) : value.toString().toInt(&ok);
    if (value.isDouble())
        ok = value.toDouble() == double(number);
    if (!ok)
        return false;
    *id = number;
    return true;
}

// "args" travels as an object or as JSON text; the board reads it as text.
QString argsText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return value.toString();
}

} // namespace

WebOnlineTest::WebOnlineTest(QObject *parent) : QObject(parent) {}

WebOnlineTest::~WebOnlineTest() = default;

void WebOnlineTest::onReceivedCommand(const QString &command, const QString &version)
{
    qInfo().noquote() << "WebOnlineTest::onReceivedCommand:" + command.left(2048);
    if (version != QLatin1String("1.0")) {
        qWarning() << "WebOnlineTest::onReceivedCommand: version not match" << version.left(16);
        return;
    }
    const QJsonObject object = QJsonDocument::fromJson(command.toUtf8()).object();
    const QString cmd = object.value(QStringLiteral("cmd")).toString();
    int id = -1;
    if (!readId(object.value(QStringLiteral("id")), &id)) {
        qWarning() << "WebOnlineTest::onReceivedCommand: dropped, no test id";
        return;
    }
    const QString args = argsText(object.value(QStringLiteral("args")));
    if (cmd == QLatin1String("start"))
        startTest(id, object.value(QStringLiteral("url")).toString(), args);
    else if (cmd == QLatin1String("stop"))
        stopTest(id, args);
    else if (cmd == QLatin1String("closedialog"))
        emit signal_closeDialog(id, args);
}

void WebOnlineTest::closeDialog(int id)
{
    const User *user = ClientContext::instance() ? ClientContext::instance()->currentUser() : nullptr;
    ImSession *im = DefaultImSession::instance();
    if (!user || !user->isTeacher() || !im)
        return;
    im->sendOnlineTestCmd(QStringLiteral("{\"cmd\": \"closedialog\",\"id\": \"%1\"}").arg(id), QString());
}

void WebOnlineTest::startTest(int id, const QString &url, const QString &args)
{
    m_currentTestId = id;
    emit signal_startTest(id, url, args);
}

void WebOnlineTest::stopTest(int id, const QString &args)
{
    if (id == m_currentTestId)
        m_currentTestId = -1;
    emit signal_stopTest(id, args);
}
