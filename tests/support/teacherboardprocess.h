#pragma once

// One run of teacherboard_child (the teacher's real classroom page in a
// process of its own) on a test's folders: commands go in a line each, and
// the program answers with one JSON object a line, named by its "type". The
// restart tests kill it as a crash does and start it again on the same
// folders.
#include "jsonlines.h"
#include "sanitizerslowdown.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

#ifndef TEACHERBOARD_CHILD
#error "TEACHERBOARD_CHILD must name the teacher board program"
#endif

class TeacherBoardProcess
{
public:
    // A safety net only: every wait ends as soon as its answer came. It
    // widens under the sanitizers as the test's time-out does (the child's
    // whole board starts several times slower there).
    static constexpr int WaitMs = sanitizerSlowdown * 30000;

    explicit TeacherBoardProcess(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = home + QLatin1Char('/') + QString::fromLatin1(name);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), path);
        }
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { readLog(); });
    }

    ~TeacherBoardProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QStringList &arguments = QStringList())
    {
        m_process.start(QStringLiteral(TEACHERBOARD_CHILD), arguments);
        return m_process.waitForStarted(10000) &&
               QTest::qWaitFor([this] { return m_answers.contains(QStringLiteral("ready")); }, WaitMs);
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // Sends the command and waits for its answer; an empty object when none came.
    QJsonObject ask(const QByteArray &line, const QString &answer)
    {
        m_answers.remove(answer);
        send(line);
        return QTest::qWaitFor([&] { return m_answers.contains(answer); }, WaitMs) ? m_answers.value(answer)
                                                                                   : QJsonObject();
    }

    // Asks again until the answer holds; the last answer.
    QJsonObject askUntil(const QByteArray &line, const QString &answer,
                         const std::function<bool(const QJsonObject &)> &holds)
    {
        QJsonObject last;
        if (!QTest::qWaitFor([&] { return holds(last = ask(line, answer)); }, WaitMs)) {
            qWarning().noquote() << "the last answer did not hold:" << QJsonDocument(last).toJson();
        }
        return last;
    }

    // The board's documents, asked for until the condition holds.
    QJsonObject listUntil(const std::function<bool(const QJsonObject &)> &holds)
    {
        return askUntil("list", QStringLiteral("list"), holds);
    }

    // The value of a script in the shown courseware page.
    QJsonValue eval(const QByteArray &script)
    {
        return ask("eval " + script, QStringLiteral("eval")).value(QStringLiteral("value"));
    }

    // Draws a stroke with the pen on the drawing area shown; false while
    // none is shown.
    bool draw(QPoint from, QPoint to)
    {
        return ask(QStringLiteral("draw %1 %2 %3 %4").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()).toUtf8(),
                   QStringLiteral("drawn"))
            .value(QStringLiteral("ok"))
            .toBool();
    }

    // The screen under the drawing area shown; null when there is none.
    QImage grab(const QString &file)
    {
        return ask("grab " + file.toUtf8(), QStringLiteral("grab")).value(QStringLiteral("ok")).toBool() ? QImage(file)
                                                                                                         : QImage();
    }

    // Every answer of the type so far, in order (the class commands the
    // board sent come as "sent").
    QList<QJsonObject> all(const QString &type) const { return m_all.value(type); }
    // The document URLs of the "openDoc" commands the board sent so far, in order.
    QStringList openedDocUrls() const
    {
        QStringList urls;
        for (const QJsonObject &line : all(QStringLiteral("sent"))) {
            const QJsonObject command = line.value(QStringLiteral("command")).toObject();
            if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("openDoc")) {
                urls << command.value(QStringLiteral("docUrl")).toString();
            }
        }
        return urls;
    }

    // Whether the board's log (its standard error, also passed on to the
    // test's) has a line containing the text so far.
    bool logged(const QString &text) const
    {
        return std::any_of(m_log.cbegin(), m_log.cend(), [&](const QString &line) { return line.contains(text); });
    }

    // The end a crash gives: no clean-up at all.
    bool killHard()
    {
        m_process.kill();
        return m_process.waitForFinished(10000);
    }

private:
    void readLog()
    {
        const QByteArray bytes = m_process.readAllStandardError();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        m_pendingLog += bytes;
        int end;
        while ((end = m_pendingLog.indexOf('\n')) >= 0) {
            m_log << QString::fromUtf8(m_pendingLog.left(end));
            m_pendingLog.remove(0, end + 1);
        }
    }

    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        for (const QJsonObject &line : takeJsonLines(m_pending)) {
            const QString type = line.value(QStringLiteral("type")).toString();
            m_answers.insert(type, line);
            m_all[type].append(line);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_pendingLog;
    QStringList m_log;
    QHash<QString, QJsonObject> m_answers;
    QHash<QString, QList<QJsonObject>> m_all;
};

// The scribble engine's pen colour on a grab.
inline bool isInk(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Ink in the square of the given half size around the point.
inline bool inkNear(const QImage &image, QPoint point, int half = 6)
{
    for (int y = point.y() - half; y <= point.y() + half; ++y) {
        for (int x = point.x() - half; x <= point.x() + half; ++x) {
            if (image.valid(x, y) && isInk(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}
