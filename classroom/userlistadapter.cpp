/*
 * Lets a web page read the lesson's students, groups and reward count, and tells it when they
 * change. The page pulls the lists through the getters, while board signals come in through the
 * slots and go out as script calls. Both directions build their JSON with the same helper and
 * share a weak pointer to the board: once it is gone, the list getters answer with empty arrays
 * and student updates are skipped.
 */
#include "classroom/userlistadapter.h"

#include "classboard/classboardinfo.h"
#include "classroom/ibl/iblteacherclassboard.h"
#include "widgets/memberstrings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// Compact JSON as a script expression: JSON may hold U+2028 and U+2029 raw
// inside strings, where they end a script line in the page's engine. They
// only ever occur inside strings, where the escape means the same. The
// students' and groups' names and pictures are members' strings.
QString scriptJson(const QJsonDocument &document)
{
    QString text = memberstrings::withBoundedPicturesInJson(QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return text;
}

} // namespace

UserListAdapter::UserListAdapter(IBLTeacherClassBoard *board, QObject *parent)
    : JSInjectObject(parent)
    , m_board(board)
{}

UserListAdapter::~UserListAdapter() = default;

void UserListAdapter::attachToWebView(QWebView *view)
{
    JSInjectObject::attachToWebView(view);
    if (!m_board) {
        return;
    }
    // Unique connections keep a second attach from making each board change reach the page twice.
    connect(m_board.data(), &IBLTeacherClassBoard::signal_studentListChanged, this,
            &UserListAdapter::onStudentListChanged, Qt::UniqueConnection);
    connect(m_board.data(), &IBLTeacherClassBoard::signal_studentInfoChanged, this,
            &UserListAdapter::onStudentInfoChanged, Qt::UniqueConnection);
    connect(m_board.data(), &IBLTeacherClassBoard::signal_classRewardUpdated, this,
            &UserListAdapter::onClassRewardChanged, Qt::UniqueConnection);
}

IBLTeacherClassBoard *UserListAdapter::board() const
{
    return m_board.data();
}

ClassBoardInfo *UserListAdapter::boardInfo() const
{
    return m_board ? m_board->classBoardInfo().data() : nullptr;
}

QString UserListAdapter::getStudents() const
{
    const ClassBoardInfo *info = boardInfo();
    return scriptJson(QJsonDocument(info ? ClassBoardInfo::studentsToJson(info->students()) : QJsonArray()));
}

QString UserListAdapter::getGroups() const
{
    const ClassBoardInfo *info = boardInfo();
    return scriptJson(QJsonDocument(info ? ClassBoardInfo::groupsToJson(info->groups()) : QJsonArray()));
}

void UserListAdapter::runInPage(const QString &script)
{
    QWebView *view = webView();
    // A call that finds no page is dropped, not queued; a page loaded later has to ask the
    // getters.
    if (view && view->page() && view->page()->mainFrame()) {
        view->page()->mainFrame()->evaluateJavaScript(script);
    }
}

void UserListAdapter::onStudentListChanged()
{
    runInPage(QStringLiteral("window.onStudentListChanged()"));
}

void UserListAdapter::onStudentInfoChanged(const QString &info)
{
    const ClassBoardInfo *data = boardInfo();
    if (!data) {
        return;
    }
    // The JSON goes in unquoted, so the page receives an object, not text. A single arg() leaves a
    // "%1" inside a student's name alone; a chained one could replace it.
    runInPage(
        QStringLiteral("window.onStudentInfoChanged(%1)").arg(scriptJson(QJsonDocument(data->studentJson(info)))));
}

void UserListAdapter::onClassRewardChanged(int newCount)
{
    // Stored before the script runs, so a page that calls getClassReward() from its handler reads
    // the new count.
    m_classRewardCount = newCount;
    runInPage(QStringLiteral("window.onClassRewardChanged(%1)").arg(newCount));
}
