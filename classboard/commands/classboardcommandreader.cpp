/*
 * Takes a received command text through version check, parsing, address check and lookup to the
 * handler registered for its "cmd". The handlers and the user's own id have to be set before
 * receive() is called, since a command without a handler is dropped. ClassBoardCommand wraps the
 * parsed object and converts a member each time a handler asks for it.
 */
#include "classboard/commands/classboardcommandreader.h"

#include "foundation/jsonreader.h"
#include "foundation/textutils.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace {

// Document and timer commands arrive several a second while the teacher
// points and scrolls; their receipt lines are for tracing a class, not for
// every log.
Q_LOGGING_CATEGORY(lcReceivedCommands, "lumora.classboard.commands")

} // namespace

ClassBoardCommand::ClassBoardCommand(const QJsonObject &object)
    : m_object(object)
{}

// The members are read in place with the reader's conversions: a reader per
// member would copy the object's handle and its bookkeeping for every field.
int ClassBoardCommand::number(const QString &name) const
{
    return JsonReader::intOf(m_object.value(name), 0);
}

double ClassBoardCommand::decimal(const QString &name) const
{
    return JsonReader::doubleOf(m_object.value(name), 0.0);
}

QString ClassBoardCommand::text(const QString &name) const
{
    return JsonReader::textOf(m_object.value(name));
}

QString ClassBoardCommand::flagText(const QString &name) const
{
    return JsonReader::textOf(m_object.value(name));
}

QString ClassBoardCommand::objectText(const QString &name) const
{
    const QJsonValue value = m_object.value(name);
    // Nested values are written back as compact text, so {"a": 1} comes out as {"a":1}. Other
    // values go through text().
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
    // Registering the same name again replaces the earlier handler.
    m_handlers.insert(cmd, std::move(handler));
}

bool ClassBoardCommandReader::receive(const QString &command, const QString &version)
{
    if (m_family == Responder)
        qInfo().noquote() << m_method + QLatin1Char(':') << utility::cutForLog(command);
    else
        qCDebug(lcReceivedCommands).noquote() << m_method << utility::cutForLog(command);
    // Compared as text, so "1" and "1.00" are refused like any other version.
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
    // Responder texts are passed on unparsed, so targetUser and the handlers set with on() play no
    // part for this family.
    if (m_family == Responder) {
        if (!m_any) {
            return false;
        }
        m_any(command);
        return true;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(command.toUtf8(), &error);
    // A top-level array parses without error, hence the extra test for an object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << m_method << "- not a JSON command:" << utility::cutForLog(command);
        return false;
    }
    const ClassBoardCommand received(document.object());
    const QString target = received.text(QStringLiteral("targetUser"));
    // A missing or empty targetUser addresses everyone. While no own id is set, a command that
    // names a user is dropped.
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
