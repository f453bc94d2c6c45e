#include "classboard/commands/classboardcommandreader.h"

#include "foundation/jsonreader.h"
#include "foundation/textutils.h"

#include <QDebug>
#include <QJsonDocument>

ClassBoardCommand::ClassBoardCommand(const QJsonObject &object)
    : m_object(object)
{}

int ClassBoardCommand::number(const QString &name) const
{
    return JsonReader(m_object).getInt(name, 0);
}

double ClassBoardCommand::decimal(const QString &name) const
{
    return JsonReader(m_object).getDouble(name, 0.0);
}

QString ClassBoardCommand::text(const QString &name) const
{
    return JsonReader(m_object).getString(name);
}

QString ClassBoardCommand::flagText(const QString &name) const
{
    return JsonReader(m_object).getString(name);
}

QString ClassBoardCommand::objectText(const QString &name) const
{
    const QJsonValue value = m_object.value(name);
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return text(name);
}

ClassBoardCommandReader::ClassBoardCommandReader(Family family, const QString &method)
    : m_family(family)
    , m_method(method)
{}

void ClassBoardCommandReader::on(const QString &cmd, Handler handler)
{
    m_handlers.insert(cmd, std::move(handler));
}

bool ClassBoardCommandReader::receive(const QString &command, const QString &version)
{
    qInfo().noquote() << m_method << utility::cutForLog(command);
    if (version != QLatin1String("1.0")) {
        switch (m_family) {
        case OnlineDoc:
            qWarning().noquote() << "--online document command protocal version not match";
            break;
        case Timer:
            qWarning().noquote() << "--timer command protocal version not match";
            break;
        case Responder:
            qWarning().noquote() << "--responder command protocal version not match";
            break;
        }
        return false;
    }
    if (m_family == Responder) {
        if (!m_any) {
            return false;
        }
        m_any(command);
        return true;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(command.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << m_method << "- not a JSON command:" << utility::cutForLog(command);
        return false;
    }
    const ClassBoardCommand received(document.object());
    const QString target = received.text(QStringLiteral("targetUser"));
    if (!target.isEmpty() && target != m_ownUserId) {
        return false;
    }
    const auto handler = m_handlers.constFind(received.cmd());
    if (handler == m_handlers.constEnd()) {
        return false;
    }
    (*handler)(received);
    return true;
}
