/*
 * Maps control names to launchers and forwards calls, property access and sub-object queries to
 * the Server behind each object. setControl must bind a server first; until then the other
 * operations return empty results without a signal. Every forwarded operation hands the server a
 * fresh Failure and passes it to report, which alone turns it into the exception signal.
 */
#include "platform/powerpoint/automationobject.h"

#include <QHash>

namespace platform::automation {

namespace {

QHash<QString, Server::Launcher> &programs()
{
    static QHash<QString, Server::Launcher> launchers;
    return launchers;
}

// Drops invalid variants, which is what the default parameters are: a call given only 3 yields a
// list of one element, not four.
QVariantList argumentList(std::initializer_list<QVariant> values)
{
    QVariantList args;
    for (const QVariant &value : values) {
        if (value.isValid()) {
            args << value;
        }
    }
    return args;
}

} // namespace

Server::~Server() = default;

void Server::registerProgram(const QString &control, Launcher launch)
{
    programs().insert(control.toLower(), std::move(launch));
}

void Server::unregisterProgram(const QString &control)
{
    programs().remove(control.toLower());
}

AutomationObject::AutomationObject(QObject *parent)
    : QObject(parent)
{
}

AutomationObject::AutomationObject(std::shared_ptr<Server> server, QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
{
}

AutomationObject::~AutomationObject() = default;

bool AutomationObject::setControl(const QString &control)
{
    // The name and the old binding are replaced even when the launch fails, so control() then
    // names a program that isNull() says is not bound.
    m_control = control;
    const auto launch = programs().constFind(control.toLower());
    m_server = launch == programs().constEnd() ? nullptr : (*launch)();
    if (!m_server) {
        report({-1, control, QStringLiteral("Class not registered"), QString()});
        return false;
    }
    return true;
}

void AutomationObject::clear()
{
    // Sub-objects hold their own server pointers and keep working after this.
    m_server.reset();
}

QVariant AutomationObject::dynamicCall(const char *function, const QVariant &a1, const QVariant &a2,
                                       const QVariant &a3, const QVariant &a4)
{
    return dynamicCall(function, argumentList({a1, a2, a3, a4}));
}

QVariant AutomationObject::dynamicCall(const char *function, const QVariantList &args)
{
    if (!m_server) {
        return QVariant();
    }
    Failure failure;
    const QVariant result = m_server->call(QByteArray(function), args, &failure);
    report(failure);
    return result;
}

QVariant AutomationObject::property(const char *name)
{
    if (!m_server) {
        return QVariant();
    }
    Failure failure;
    const QVariant value = m_server->get(QByteArray(name), &failure);
    report(failure);
    return value;
}

bool AutomationObject::setProperty(const char *name, const QVariant &value)
{
    if (!m_server) {
        return false;
    }
    Failure failure;
    m_server->set(QByteArray(name), value, &failure);
    report(failure);
    // Success means only that the server left the code at 0; a server that ignores an unknown name
    // still yields true.
    return failure.code == 0;
}

AutomationObject *AutomationObject::querySubObject(const char *name, const QVariant &a1, const QVariant &a2,
                                                   const QVariant &a3, const QVariant &a4)
{
    if (!m_server) {
        return nullptr;
    }
    Failure failure;
    std::shared_ptr<Server> sub = m_server->subObject(QByteArray(name), argumentList({a1, a2, a3, a4}), &failure);
    report(failure);
    // Parenting to this object gives it ownership; any failure was already signalled above.
    return sub ? new AutomationObject(std::move(sub), this) : nullptr;
}

void AutomationObject::report(const Failure &failure)
{
    if (failure.code != 0) {
        emit exception(failure.code, failure.source, failure.desc, failure.help);
    }
}

} // namespace platform::automation
