/*
 * Lets the script of a lesson page reach the teacher's class board. For the final score it has the
 * board publish the ranking, then builds a script call with the leading teams and students and
 * runs it in the page's main frame. The latency test is passed straight on to the board. The board
 * is looked up through the guarded context on each call, and without one nothing is published,
 * tested or handed to the page.
 */
#include "classroom/ibl/iblovdocjssdk.h"

#include "classroom/ibl/iblteacherclassboard.h"
#include "classroom/iblplugincontext.h"
#include "foundation/clock.h"
#include "foundation/jsonwriter.h"
#include "widgets/memberstrings.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QWebFrame>
#include <QWebView>
#include <QtDebug>

IBLOvDocJSSDK::IBLOvDocJSSDK(IBLPluginContext *context, QWebView *view, SlideAdapter *adapter)
    : OvDocJSSDK(context, view, adapter)
    , m_context(context)
{}

IBLOvDocJSSDK::~IBLOvDocJSSDK() = default;

QString IBLOvDocJSSDK::rankingScript(const QString &callback, const QString &groups, const QString &students)
{
    // "app.rank.show" passes, while "show()", "1st" and an empty name do not. The pattern is
    // static, so it is built once.
    static const QRegularExpression dotted(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    if (!dotted.match(callback).hasMatch()) {
        return QString();
    }
    QString text = OrderedJsonWriter()
                       .string("cmd", QStringLiteral("syncOrderGroupList"))
                       .raw("groups", groups)
                       .raw("students", students)
                       .object();
    // Raw U+2028 and U+2029 are valid JSON but end a script line early, so a
    // name holding one would make the whole call fail.
    text.replace(QChar(0x2028), QLatin1String("\\u2028")).replace(QChar(0x2029), QLatin1String("\\u2029"));
    // Both values are filled in by one call, so a "%2" inside a student's name is left as it is.
    return QStringLiteral("%1(%2)").arg(callback, text);
}

void IBLOvDocJSSDK::getFinalScore(const QString &callback)
{
    m_callbackName = callback;
    IBLTeacherClassBoard *board = m_context ? m_context->teacherClassBoard() : nullptr;
    if (!board) {
        return;
    }
    // Publishing comes first: the students get their ranking even when the page gave no callback,
    // and the ranks within each team are set before the lists below are turned into text.
    board->publishFinalScore();
    // The shared pointer keeps the table alive until the script is built, whatever becomes of the
    // board.
    const QSharedPointer<ClassBoardInfo> table = board->classBoardInfo();
    if (!view() || m_callbackName.isEmpty() || !table) {
        return;
    }
    QList<QWeakPointer<GroupInfo>> groups;
    for (const GroupInfoPtr &group : table->rankGroups()) {
        if (groups.size() >= IBLTeacherClassBoard::FinalRankingSize) {
            break;
        }
        groups.append(group);
    }
    QList<QWeakPointer<StudentInfo>> students;
    for (const StudentInfoPtr &student : table->rankStudents()) {
        if (students.size() >= IBLTeacherClassBoard::FinalRankingSize) {
            break;
        }
        students.append(student);
    }
    const QString script = rankingScript(
        m_callbackName,
        memberstrings::withBoundedPicturesInJson(
            QString::fromUtf8(QJsonDocument(ClassBoardInfo::groupsToJson(groups)).toJson(QJsonDocument::Compact))),
        memberstrings::withBoundedPicturesInJson(
            QString::fromUtf8(QJsonDocument(ClassBoardInfo::studentsToJson(students)).toJson(QJsonDocument::Compact))));
    // An empty script means that the name was rejected, so nothing is run in the page.
    if (script.isEmpty()) {
        qWarning() << "IBLOvDocJSSDK::getFinalScore: the callback is no function name";
        return;
    }
    view()->page()->mainFrame()->evaluateJavaScript(script);
}

void IBLOvDocJSSDK::startLantencyTest()
{
    if (IBLTeacherClassBoard *board = m_context ? m_context->teacherClassBoard() : nullptr) {
        board->startLatencyTest();
    }
}

QString IBLOvDocJSSDK::currentLatencyTime()
{
    // Whole division drops the rest: 12345 ms gives "123".
    return QString::number(quint64(Clock::nowMs()) / 100);
}
