#pragma once

// The teacher's side of a class in this process, for tests whose
// documents travel to a student member: the class made current, the
// teacher's classroom page shown and joined to the class's IM room, and the
// stream room the board entered. The class channel must be loaded first
// (loadClassChannel).

#include "classpageentry.h"
#include "signallingaccounts.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QtDebug>

#include <memory>

// A one-to-one lesson entry as the class list gives it, taught by the teacher.
inline QString oneToOneLessonJson(const QString &teacherId, const QString &lesson)
{
    const QJsonObject lessonEntry{{"id", lesson},          {"category", "1vs1"},
                                  {"status", 1},           {"title", "Algebra"},
                                  {"teacherId", teacherId}, {"teacher_name", "Teacher"},
                                  {"startTime", "2026-12-12 09:00:00"},
                                  {"endTime", "2026-12-12 09:45:00"}};
    return QString::fromUtf8(QJsonDocument(lessonEntry).toJson(QJsonDocument::Compact));
}

// The page of the class (a lesson entry's JSON), or null with the step that
// failed logged.
inline std::unique_ptr<ClassRoomPage> enterTeacherClassPage(const QString &teacherId, const QString &lesson,
                                                            const QString &classJson, int waitMs)
{
    ClientContext *context = ClientContext::instance();
    const QString user =
        QStringLiteral(R"({"id":"%1","name":"Teacher","type":"teacher","token":"tok-%1"})").arg(teacherId);
    SignallingAccounts::enrolUser(user);
    context->setCurrentUser(user);
    context->setCurrentClass(classJson);
    if (!context->currentClass()) {
        qWarning() << "enterTeacherClassPage: no current class";
        return nullptr;
    }
    // The board enters the channel's room itself once it is ready; entering
    // it here too would log the channel in twice, and what the board sent
    // meanwhile would wait for the channel page's late resend.
    QSignalSpy loggedIn(MsgChannelManager::instance(), &MsgChannelManager::streamLogInSuccess);
    std::unique_ptr<ClassRoomPage> page = enterClassPage(ClassPageStep::Shown);
    if (!page || !qobject_cast<TeacherClassBoard *>(page->classBoard())) {
        qWarning() << "enterTeacherClassPage: the page made no teacher board";
        return nullptr;
    }
    DefaultImSession *im = DefaultImSession::instance();
    QSignalSpy joined(im, &ImSession::signal_joined);
    if (!im->join(teacherId, QStringLiteral("Teacher"), QStringLiteral("teacher"), QStringLiteral("app1"), lesson)) {
        qWarning() << "enterTeacherClassPage: the IM room refused the join";
        return nullptr;
    }
    im->startSession();
    im->enableSend(true);
    if (joined.count() == 0 && !joined.wait(waitMs)) {
        qWarning() << "enterTeacherClassPage: the IM room was not joined";
        return nullptr;
    }
    if (loggedIn.count() == 0 && !loggedIn.wait(waitMs)) {
        qWarning() << "enterTeacherClassPage: the stream room was not entered";
        return nullptr;
    }
    return page;
}
