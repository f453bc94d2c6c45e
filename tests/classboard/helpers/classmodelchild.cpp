// classmodel_child: the class model in a process of its own, for tests that
// need a second process or one that ends abruptly.
//
//   classmodel_child roster-loop <organization> <application> <lesson id>
//       Saves a roster of 300 students over and over, each save with its own
//       praise count n (the class's and every student's); prints n once each
//       save is on disk. Runs until it is killed.
//   classmodel_child roster-exit <organization> <application> <lesson id>
//       Makes a roster of 3 students with praise count 42, destroys it and
//       ends the process at once, without any clean-up.
//   classmodel_child context <organization> <application> <application folder>
//                    <user json> <class json> <room>
//       Starts the client context of the folder (as a restarted client does),
//       makes the user and the class current when given, and prints one JSON
//       line: the room's authorised users, the teacher's two memories and the
//       local data they are kept in.
//
// The organization and application names make the child's data folders (the
// roster's, the local data's) those of the test that starts it.
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "classboard/authorizeduserlist.h"
#include "classboard/classboardinfo.h"
#include "classboard/teacherclasscontroller.h"
#include "foundation/fileutils.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace {

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void addStudents(ClassBoardInfo &roster, int count)
{
    auto group = GroupInfoPtr::create(QStringLiteral("g1"), QStringLiteral("Group \"1\""), count);
    for (int i = 0; i < count; ++i) {
        auto student = StudentInfoPtr::create(QStringLiteral("s%1").arg(i), QStringLiteral("Student %1").arg(i),
                                              QStringLiteral("http://a/%1.png").arg(i));
        student->setScore(1, i);
        roster.addStudent(student);
        group->addStudent(student);
    }
    roster.addGroup(group);
}

int rosterLoop(const QString &lessonId)
{
    ClassBoardInfo roster(lessonId, QStringLiteral("t1"));
    addStudents(roster, 300);
    const QList<QWeakPointer<StudentInfo>> students = roster.students();
    for (int n = 1;; ++n) {
        roster.setPraiseCount(n);
        for (const QWeakPointer<StudentInfo> &student : students) {
            student.toStrongRef()->setPraise(n);
        }
        roster.saveToFile();
        roster.waitForSaved();
        printLine(QByteArray::number(n));
    }
}

int rosterExit(const QString &lessonId)
{
    {
        ClassBoardInfo roster(lessonId, QStringLiteral("t1"));
        roster.loadFromFile();
        addStudents(roster, 3);
        roster.setPraiseCount(42);
    }
    std::_Exit(0);
}

int context(const QString &folder, const QString &userJson, const QString &classJson, const QString &room)
{
    utility::setApplicationDirPathOverride(folder);
    if (!initializeClientContext()) {
        return 1;
    }
    ClientContext *context = ClientContext::instance();
    if (!userJson.isEmpty()) {
        context->setCurrentUser(userJson);
    }
    if (!classJson.isEmpty()) {
        context->setCurrentClass(classJson);
    }
    AuthorizedUserList authorized;
    authorized.load(room);
    QJsonObject out{{"authusers", QJsonArray::fromStringList(authorized.users())}};
    if (auto *teacher = qobject_cast<TeacherClassController *>(context->classController())) {
        out.insert(QStringLiteral("mutingAllAudio"), teacher->isMutingAllAudio());
        out.insert(QStringLiteral("authorizingAll"), teacher->isAuthorizingAll());
    }
    QJsonObject local;
    for (const char *key : {"mutingAllAudio", "allUserAuthorized", "stateMemory_ClassId", "authusers"}) {
        local.insert(QLatin1String(key), context->localData(QLatin1String(key)));
    }
    out.insert(QStringLiteral("localData"), local);
    printLine(QJsonDocument(out).toJson(QJsonDocument::Compact));
    // Ends as a killed client would: nothing more reaches the local data.
    std::_Exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (args.size() > 3) {
        QCoreApplication::setOrganizationName(args.at(2));
        QCoreApplication::setApplicationName(args.at(3));
    }
    if ((mode == QLatin1String("roster-loop") || mode == QLatin1String("roster-exit")) && args.size() == 5) {
        return mode == QLatin1String("roster-loop") ? rosterLoop(args.at(4)) : rosterExit(args.at(4));
    }
    if (mode == QLatin1String("context") && args.size() == 8) {
        return context(args.at(4), args.at(5), args.at(6), args.at(7));
    }
    std::fprintf(stderr, "usage: see the head of classmodelchild.cpp\n");
    return 2;
}
