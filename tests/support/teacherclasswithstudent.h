#pragma once

// A teacher's one-to-one class in this process with one student member
// process (lumora_member) in the same room, over the real signalling server:
// the student logs in, joins the room and starts, and sends unless told not
// to; then the teacher's client context, class channel, IM session, rtc
// service and local store come up. enter() makes the teacher's classroom
// page of the lesson and its board; the student's record of the class-board
// commands it received tells what reached it. The test class owns one for
// the whole case: start() in initTestCase, finish() in cleanupTestCase.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"
#include "teacherclasskit.h"

#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "documents/model/mutidocmanager.h"
#include "im/defaultimsession.h"
#include "store/serializationcenter.h"
#include "stream/streamsession.h"

#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <QWebView>

#include <memory>

class TeacherClassWithStudent
{
public:
    TeacherClassWithStudent(const QString &teacherId, const QString &studentId, const QString &lesson)
        : m_teacherId(teacherId)
        , m_studentId(studentId)
        , m_lesson(lesson)
    {}

    static QJsonObject command(const char *name, QJsonObject fields = QJsonObject())
    {
        fields.insert(QStringLiteral("cmd"), QLatin1String(name));
        return fields;
    }

    // appIni is the teacher's configuration; false at the first step that
    // failed.
    bool start(const QByteArray &appIni = "{}", bool studentSends = true)
    {
        if (!signalling.start()) {
            return false;
        }
        student = std::make_unique<Member>();
        if (!student->start(signalling.url()) ||
            !student->run(command("login", {{"user", m_studentId},
                                            {"type", "student"},
                                            {"name", "Student"},
                                            {"klass", m_lesson},
                                            {"category", "1vs1"},
                                            {"teacher", m_teacherId},
                                            {"service", "agora"},
                                            {"presence", true}})) ||
            !student->run(command("join", {{"actorId", m_studentId},
                                           {"actorName", "Student"},
                                           {"actorType", "student"},
                                           {"appId", "app1"},
                                           {"roomId", m_lesson}})) ||
            !student->run(command("start")) || (studentSends && !student->run(command("enableSend", {{"on", true}})))) {
            return false;
        }
        scope = std::make_unique<ClientContextScope>(appIni);
        if (!scope->isReady() || !loadClassChannel(scope->configServer(), signalling.url(), channelView, waitMs)) {
            return false;
        }
        DefaultImSession::instance()->open(QString());
        rtc = std::make_unique<RtcServiceScope>();
        serializationCenter::instance()->setEnabled(true);
        return StreamSession::current() && serializationCenter::instance()->initialize();
    }

    // The teacher's page of the lesson, joined to the room; false with the
    // step that failed logged.
    bool enter()
    {
        page = enterTeacherClassPage(m_teacherId, m_lesson, oneToOneLessonJson(m_teacherId, m_lesson), waitMs);
        board = page ? qobject_cast<TeacherClassBoard *>(page->classBoard()) : nullptr;
        return board;
    }

    // The teacher leaves the class room and the room; the student leaves.
    void finish()
    {
        if (board) {
            board->exitClassRoom(eLeaveFrom(0));
        }
        page.reset();
        MutiDocManager::instance()->reset();
        if (DefaultImSession *im = DefaultImSession::instance()) {
            im->leave();
        }
        rtc.reset();
        scope.reset();
        if (student) {
            student->run(command("leave"));
        }
        student.reset();
    }

    // The class-board commands of the kind the student received, in order;
    // with a document id only those of the document.
    QList<QJsonObject> received(const QString &kind, const QString &docId = QString()) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &c : student->messages(QStringLiteral("signal_onRecivedOnlineDocCmd"))) {
            if (c.value(QStringLiteral("cmd")).toString() == kind &&
                (docId.isEmpty() || c.value(QStringLiteral("docID")).toString() == docId ||
                 c.value(QStringLiteral("docId")).toString() == docId)) {
                found << c;
            }
        }
        return found;
    }

    bool waitReceived(const QString &kind, int count, const QString &docId = QString())
    {
        return QTest::qWaitFor([&] { return received(kind, docId).size() >= count; }, waitMs);
    }

    SignallingServer signalling;
    std::unique_ptr<Member> student;
    std::unique_ptr<ClientContextScope> scope;
    std::unique_ptr<RtcServiceScope> rtc;
    QWebView channelView;
    std::unique_ptr<ClassRoomPage> page;
    QPointer<TeacherClassBoard> board;

private:
    QString m_teacherId;
    QString m_studentId;
    QString m_lesson;
};
