#pragma once

#include "hostiletexts.h"
#include "jsonlines.h"
#include "sanitizerslowdown.h"
#include "signallingaccounts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef LUMORA_MEMBER
#error "LUMORA_MEMBER must name the member program"
#endif

// How long a test waits for a member's signal or command: a safety net, which
// widens under a sanitizer as the test's own time-out does (the member's
// start, its page above all, runs several times slower there).
constexpr int waitMs = sanitizerSlowdown * 20000;

// How long a test waits for a member to be ready: the whole client stack
// under AddressSanitizer on a loaded machine took more than 20 s.
constexpr int startWaitMs = waitMs > 60000 ? waitMs : 60000;

// One lumora_member process with folders of its own (two clients of one
// account must not share their page files and settings), driven over JSON
// lines. Signal lines are kept in arrival order.
class Member
{
public:
    bool start(const QString &serverUrl)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = m_home.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), path);
        }
        env.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("HOME")));
        // One GStreamer plugin registry beside the test programs serves every
        // member (GStreamer replaces it whole, under a new name): in folders
        // of its own each member scanned every plugin as it started.
        env.insert(QStringLiteral("GST_REGISTRY_1_0"),
                   QCoreApplication::applicationDirPath() + QStringLiteral("/gstreamer-registry.bin"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.start(QStringLiteral(LUMORA_MEMBER), {serverUrl});
        return m_process.waitForStarted(10000) && QTest::qWaitFor([this] { return m_ready; }, startWaitMs);
    }

    ~Member()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    // Runs the command and waits for its end; its "ok". A command that reads
    // something hands its "result" back through result. A "login" is the
    // member's account as the business server issued it: its token
    // ("tok-<user>" unless the command names one) is enrolled with the
    // login's type in SignallingAccounts, which the signalling server verifies
    // the member with.
    bool run(QJsonObject command, QJsonObject *result = nullptr)
    {
        if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("login")) {
            const QString user = command.value(QStringLiteral("user")).toString();
            if (!command.contains(QStringLiteral("token"))) {
                command.insert(QStringLiteral("token"), QString(QStringLiteral("tok-") + user));
            }
            SignallingAccounts::enrol(user, command.value(QStringLiteral("type")).toString(),
                                      command.value(QStringLiteral("token")).toString());
        }
        const int id = m_nextId++;
        command.insert(QStringLiteral("id"), id);
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        QJsonObject done;
        const bool answered = QTest::qWaitFor(
            [&] {
                done = m_done.value(id);
                return !done.isEmpty();
            },
            30000);
        if (!answered || !done.value(QStringLiteral("ok")).toBool()) {
            qWarning().noquote() << "member command failed:" << QJsonDocument(command).toJson(QJsonDocument::Compact);
            return false;
        }
        if (result) {
            *result = done.value(QStringLiteral("result")).toObject();
        }
        return true;
    }

    // The arguments of every emission of the signal so far.
    QList<QJsonArray> signalArgs(const QString &name) const
    {
        QList<QJsonArray> found;
        for (const QJsonObject &line : m_signals) {
            if (line.value(QStringLiteral("name")).toString() == name) {
                found.append(line.value(QStringLiteral("payload")).toArray());
            }
        }
        return found;
    }
    bool waitForSignal(const QString &name, int count = 1)
    {
        return QTest::qWaitFor([&] { return signalArgs(name).size() >= count; }, waitMs);
    }
    // The first argument of each emission, as the JSON object it holds.
    QList<QJsonObject> messages(const QString &name) const
    {
        QList<QJsonObject> found;
        for (const QJsonArray &args : signalArgs(name)) {
            found.append(parsedJsonObject(args.at(0).toString()));
        }
        return found;
    }
    void clearSignals() { m_signals.clear(); }

private:
    void readLines()
    {
        m_pending += m_process.readAllStandardOutput();
        for (const QJsonObject &line : takeJsonLines(m_pending)) {
            const QString type = line.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("ready")) {
                m_ready = true;
            } else if (type == QLatin1String("done")) {
                m_done.insert(line.value(QStringLiteral("id")).toInt(), line);
            } else if (type == QLatin1String("signal")) {
                m_signals.append(line);
            }
        }
    }

    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_pending;
    bool m_ready = false;
    int m_nextId = 1;
    QHash<int, QJsonObject> m_done;
    QList<QJsonObject> m_signals;
};
