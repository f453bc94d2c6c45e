#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// Other accounts of one machine, for tests of what each account keeps to
// itself. Needs root (the tests' usual case): an account is an unprivileged user
// id without an entry of its own, and its programs run through setpriv.
//
// All accounts share one temporary folder (sticky and open to all, as /tmp
// is); each has a private home holding its data, configuration, cache and
// runtime folders and a folder "app" for the programs it runs.
class TestAccounts
{
public:
    static constexpr uint FirstUid = 4241;
    static constexpr uint SecondUid = 4242;

    TestAccounts();
    TestAccounts(const TestAccounts &) = delete;
    TestAccounts &operator=(const TestAccounts &) = delete;

    // Whether other accounts can be played here (root and setpriv); the reason
    // when not, for QSKIP.
    static bool available(QString *reason = nullptr);
    bool isValid() const;

    QString sharedTemp() const;
    // The account's private home, made on first use.
    QString home(uint uid) const;
    // The system environment with the account's home, XDG folders and the
    // shared temporary folder.
    QProcessEnvironment environment(uint uid) const;
    // Copies a program into the account's "app" folder; its path, or empty.
    QString copyProgram(uint uid, const QString &programPath, const QString &name) const;
    // Starts the program as the account with the environment given (the
    // account's own by default).
    void start(QProcess &process, uint uid, const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment()) const;
    // Runs the program as the account to its end; its exit code, -1 when it
    // did not end normally within 30 s.
    int run(uint uid, const QString &program, const QStringList &arguments) const;

    // Makes the path, and everything below it, the account's.
    static bool giveTo(const QString &path, uint uid);

private:
    QTemporaryDir m_root;
};
