#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

// The automation layer the client drives outside programs through: an object
// is bound to a program by name, methods are called by signature with
// arguments, properties read and written by name, and objects the program
// hands out are taken as sub-objects. Failures inside the program arrive as
// the exception signal, never as C++ exceptions. GUI thread only.
namespace platform::automation {

struct Failure
{
    int code = 0;
    QString source;
    QString desc;
    QString help;
};

// What stands behind one automation object: a program's object. Each call
// returns its result, or fills failure (code not 0) and returns nothing.
class Server
{
public:
    virtual ~Server();

    // function is the full signature as the caller gave it ("Open(const
    // QString&, int, int, int)"); names compare without case.
    virtual QVariant call(const QByteArray &function, const QVariantList &args, Failure *failure) = 0;
    virtual QVariant get(const QByteArray &name, Failure *failure) = 0;
    virtual void set(const QByteArray &name, const QVariant &value, Failure *failure) = 0;
    // Null when the object has no such sub-object (or the call returns none).
    virtual std::shared_ptr<Server> subObject(const QByteArray &name, const QVariantList &args, Failure *failure) = 0;

    using Launcher = std::function<std::shared_ptr<Server>()>;
    // Makes the program reachable by its control name (case-insensitive).
    static void registerProgram(const QString &control, Launcher launch);
    static void unregisterProgram(const QString &control);
};

class AutomationObject : public QObject
{
    Q_OBJECT

public:
    explicit AutomationObject(QObject *parent = nullptr);
    ~AutomationObject() override;

    // Starts the program registered under control and binds to its
    // application object; false (with exception) when none is installed.
    bool setControl(const QString &control);
    QString control() const { return m_control; }
    bool isNull() const { return !m_server; }
    // Lets go of the program's object; sub-objects taken earlier are deleted
    // with this object, not here.
    void clear();

    QVariant dynamicCall(const char *function, const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(),
                         const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant());
    QVariant dynamicCall(const char *function, const QVariantList &args);
    // The program's property (hides QObject's, as the automation container does).
    QVariant property(const char *name);
    bool setProperty(const char *name, const QVariant &value);
    // The object the program returns for a property or a call; owned by this
    // object, so releasing this one releases it. Null when there is none.
    AutomationObject *querySubObject(const char *name, const QVariant &a1 = QVariant(),
                                     const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(),
                                     const QVariant &a4 = QVariant());

signals:
    void exception(int code, const QString &source, const QString &desc, const QString &help);

private:
    AutomationObject(std::shared_ptr<Server> server, QObject *parent);
    void report(const Failure &failure);

    QString m_control;
    std::shared_ptr<Server> m_server;
};

} // namespace platform::automation
