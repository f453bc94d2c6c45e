/*
 * Lets the teacher hand one reward amount to the online students from a small window that
 * dismisses itself. A click on an amount and the loss of activation lead to the same delayed
 * close; one flag, raised at each show and dropped when a close is scheduled, keeps the two from
 * scheduling it twice. The click also looks up the teacher's board, collects the targets and hands
 * them on with the amount. The window filters its own events to notice deactivation and closing.
 */
#include "classroom/rewardpopviewright.h"

#include "widgets/mainwindowbase.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/classroompage.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr int kCloseDelayMs = 300;

// Null when a link of the chain is missing, or when the page's board is of another class, as the
// cast then fails.
TeacherClassBoard *currentTeacherBoard()
{
    MainWindowBase *window = MainWindowBase::instance();
    ClassRoomPage *page = window ? window->classRoomPage() : nullptr;
    return page ? qobject_cast<TeacherClassBoard *>(page->classBoard()) : nullptr;
}

// The roster's students in roster order, but the current user and whoever is
// not online.
QList<QString> onlineStudentTargets()
{
    UserManager *users = UserManager::instance();
    const User *self = users->currentUser();
    QList<QString> targets;
    for (const User *student : users->students()) {
        if (!student || (self && student->id() == self->id())) {
            continue;
        }
        const UserState *state = users->getUserState(student->id());
        if (state && state->isOnline()) {
            targets.append(student->id());
        }
    }
    return targets;
}

} // namespace

RewardPopViewRight::RewardPopViewRight(QWidget *parent)
    : QFrame(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_TranslucentBackground, true);
    resize(m_popupWidth, m_popupHeight);
    installEventFilter(this);
}

void RewardPopViewRight::setup()
{
    auto *tips = new QLabel(UiResourceManager::instance()->getString(QStringLiteral("rewardAllTips")), this);
    tips->setObjectName(QStringLiteral("rewardAllTips"));
    tips->setStyleSheet(QStringLiteral(
        "QLabel{width: 163px; height: 15px; font-size: 14px; font: normal; font-family:\"Microsoft YaHei\"; "
        "font-stretch: normal; line-height: 0px; letter-spacing: 0px; color: #ffffff;}"));
    tips->move(24, 24);
    tips->setFixedHeight(16);

    const QString buttonStyle = QStringLiteral(
        "QPushButton{background-color:#ffffff;                                color: #343434; border-radius: "
        "20px;font: normal; font-size:14px;font-family:\"Microsoft YaHei\";}QPushButton:hover{background-color:"
        "rgb(95,162,238); color: white; border-color:#56c8b4;}QPushButton:checked{background-color:#345391; color: "
        "white;border-color:#56c8b4;}");
    for (int i = 0; i < 5; ++i) {
        auto *button = new QPushButton(QString::number(i + 1), this);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFixedSize(40, 40);
        button->setChecked(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(buttonStyle);
        // Three buttons fill the first row, two the second: index 4 gets x = 1 * 60 + 24 = 84 and
        // y = 106. The last column ends at 144 + 40 = 184, which leaves a right margin of 24,
        // equal to the left one.
        button->move((i % 3) * 60 + 24, i < 3 ? 52 : 106);
        connect(button, &QPushButton::clicked, this, &RewardPopViewRight::rewardAll);
    }
    m_popupShown = true;
}

void RewardPopViewRight::hidePopup()
{
    if (!m_popupShown) {
        return;
    }
    // Dropped now, not at the close, so the deactivation that may follow a click finds nothing
    // left to schedule.
    m_popupShown = false;
    // With this as its context, the timer call lapses if the pop-up is deleted first.
    QTimer::singleShot(kCloseDelayMs, this, [this] { close(); });
}

void RewardPopViewRight::rewardAll()
{
    qInfo() << "RewardPopViewRight::rewardAll";
    hidePopup();
    // Valid only while a button's signal is being delivered; a direct call has no sender, ends
    // with count 0 and rewards nobody.
    const auto *button = qobject_cast<const QPushButton *>(sender());
    bool ok = false;
    const int count = button ? button->text().toInt(&ok, 10) : 0;
    if (!ok || count <= 0) {
        qWarning() << "RewardPopViewRight::rewardAll count error,count:" << count;
        return;
    }
    TeacherClassBoard *board = currentTeacherBoard();
    if (!board) {
        return;
    }
    board->setRewardAllCount(count);
    const QList<QString> targets = onlineStudentTargets();
    // The board's own value decides here: if it is not positive after the set, no request goes
    // out.
    if (board->rewardAllCount() <= 0) {
        return;
    }
    if (targets.isEmpty()) {
        showToast(0, QStringLiteral("rewardNoAllStudents"), 5000);
        return;
    }
    board->onClickClassRewardButton(targets, count);
}

bool RewardPopViewRight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::WindowDeactivate) {
            hidePopup();
            return true;
        }
        // The filter sees the event before the window handles it, so directly connected listeners
        // run while the close is still under way.
        if (event->type() == QEvent::Close) {
            emit signal_closed();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void RewardPopViewRight::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class paints, since a widget takes one
        // active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::transparent);
        painter.setBrush(QColor(58, 69, 81, 178));
        painter.drawRoundedRect(rect(), 6, 6, Qt::AbsoluteSize);
    }
    QFrame::paintEvent(event);
}

void RewardPopViewRight::showEvent(QShowEvent *event)
{
    m_popupShown = true;
    QFrame::showEvent(event);
    setFocus();
}
