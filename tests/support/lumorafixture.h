#pragma once

#include "httpfake.h"
#include "sanitizerslowdown.h"
#include "tempappdir.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real Lumora program copied into a temporary application folder, with
// data, configuration and cache folders of its own, run against HttpFake as
// business, page, time and report server. Every address of the app.ini it
// writes is on 127.0.0.1, and every start runs under strace so that each test
// also shows that nothing left the machine. A whole-program test derives from
// it, calls setUpRun() in init() and tearDownRun() in cleanup().
class LumoraFixture : public QObject
{
public:
    // A safety net for what the program does, which a sanitizer build's
    // program (under strace) does that many times slower.
    static constexpr int kProgramWaitMs = sanitizerSlowdown * 60000;

    // The test user and class, and the class link a web page hands over
    // (user and class as percent-encoded Base64 of their JSON).
    static const QJsonObject &testUser();
    static const QJsonObject &testClass();
    static QString compactJson(const QJsonObject &object);
    static QString webLink(const QString &usign, bool withClass = true);
    // The app.ini of a start mode with every address at base.
    static QByteArray appIni(const QString &base, const QString &startMode);
    // A join answer "ok" for the test class, as a business server gives it.
    static QByteArray joinAnswer();

protected:
    // The reporter's starts as its stand-in recorded them.
    struct ReporterStart
    {
        qint64 pid = 0;
        QStringList arguments;
        QString option(const QString &name) const;
    };

    // program: the Lumora build to copy. False when the folder, the copy or
    // the server could not be made.
    bool setUpRun(const QString &program);
    // Ends every program the test started, detached ones included; the
    // connects any of them made to an address outside the machine.
    QStringList tearDownRun();

    bool writeAppIni(const QString &startMode);
    QProcessEnvironment environment() const;
    // With captureErrors false the program's standard error goes nowhere.
    QProcess *start(const QStringList &arguments = QStringList(), bool captureErrors = true);
    // The process id of the client a start made (the start runs the tracer,
    // which runs the client); 0 until it runs.
    qint64 programPid(const QProcess *process) const;
    // Runs the program to its end; its exit code, -1 when it did not end.
    int run(const QStringList &arguments = QStringList());
    // local.dat in the user's own data folder, where the client keeps it.
    QString localDataPath() const { return m_data->filePath(QStringLiteral("data/Lumora/local.dat")); }
    QStringList logFiles() const;
    QStringList logLines() const;
    int lineIndex(const QStringList &lines, const QString &text, int from = 0) const;
    bool logHolds(const QString &text) const;
    int requestsTo(const QString &path) const;
    QList<qint64> programProcesses() const;
    // The business answers a start with a user or class needs: the user's
    // and the class's settings, the sign-in and the class join.
    void serveClassSettings();
    // A client started from a class link in web mode, up with its windows.
    QProcess *startFromWeb(const QString &usign, bool withClass = true);
    // A one-to-many class entered by user from a class link in web mode.
    // status is the class's status as the join answers it (1 ongoing, 2
    // finished); settings are further members of the user's and the class's
    // settings (JSON members without braces, empty for none); recordMode is
    // the class's record mode.
    QProcess *startOneToManyClass(const QJsonObject &user, int status, const QString &settings, int recordMode = 0);
    // The teacher of an ongoing one-to-many class with client recording on,
    // started from a class link in web mode; recordMode is the class's record
    // mode (1: recorded by the client's recorder program).
    QProcess *startRecordedClass(int recordMode);
    bool installReporter() const;
    QList<ReporterStart> reporterStarts() const;
    QStringList reporterUploads() const;

    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<HttpFake> m_server;
    QString m_program;
    QString m_reporterStandIn;
    QList<QProcess *> m_running;
    QStringList m_traceLogs;
    // Starts run under strace. The tracer follows every child and ends with
    // the last: a test whose client starts long-lived programs (the reporter
    // stand-in, a restarted client) turns it off to see the client's own end.
    bool m_traced = true;
    // System calls traced besides connect (e.g. "openat", to show that a
    // file is never opened), in the logs of m_traceLogs.
    QStringList m_alsoTraced;
    QByteArray m_stderr;
};
