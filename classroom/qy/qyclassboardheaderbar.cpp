/*
 * Builds the header row once in setup() and afterwards only changes the widgets made there. Class
 * events come in through the onClass... methods, which pass the entry to the class clock and then
 * refresh the state label and the start button from its status. A click on the start button only
 * emits signal_toggleClass; the button stays disabled until a status update or a failure notice
 * enables it again. The widgets are held in QPointers that are null before setup(), and the start
 * button exists only for a teacher, so the methods check before use.
 */
#include "classroom/qy/qyclassboardheaderbar.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/commandcontroller.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "classroom/classstatusframe.h"
#include "classroom/qy/qyclassboardactionframe.h"
#include "recording/recordinglabel.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

QyClassBoardHeaderBar::QyClassBoardHeaderBar(QWidget *parent)
    : ClassBoardHeaderBar(parent)
{
}

// Null until setup() has made the action frame, so a caller has to check the result.
QWidget *QyClassBoardHeaderBar::networkButton()
{
    return qyActionFrame ? qyActionFrame->networkButton() : nullptr;
}

// The first argument becomes the object name, by which updateClassInfo() later finds the label;
// the second is a resource key, not the text itself. Plain text format keeps markup characters in
// a class title from being interpreted.
QLabel *QyClassBoardHeaderBar::createCommonLabel(const QString &labelName, const QString &labelTextName)
{
    auto *label = new QLabel(this);
    label->setObjectName(labelName);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setText(uiString(labelTextName));
    return label;
}

// Widgets appear in the order they are added to the row, which is not quite the order they are
// created in. The whole bar ends up disabled.
void QyClassBoardHeaderBar::setup()
{
    // A second call would build a second set of widgets, so the action frame serves as the mark
    // that setup is done.
    if (qyActionFrame) {
        return;
    }
    setObjectName(QStringLiteral("qyClassBoardHeaderBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString background = UiResourceManager::instance()->getBackground(QStringLiteral("headerBarFrame"));
    // The resource manager's style wins; the plain white background is used only when it has none.
    // The start button below follows the same rule.
    setStyleSheet(background.isEmpty() ? QStringLiteral("background-color: rgb(255, 255, 255);") : background);
    setFixedHeight(44);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row);
    auto *separator = new QLabel(this);
    separator->setFixedHeight(1);
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    separator->setStyleSheet(QStringLiteral("background-color: #e2e5e7"));
    outer->addWidget(separator, 0, Qt::AlignBottom);
    row->addSpacing(10);
    const User *user = currentContextUser();
    // Without a teacher as the current user, startButton and startButtonFrame stay null, and the
    // methods that use them do nothing with them.
    if (user && user->isTeacher()) {
        startButtonFrame = new QFrame(this);
        startButtonFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *frameLayout = new QHBoxLayout(startButtonFrame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->setSpacing(0);
        startButton = new QPushButton(startButtonFrame);
        startButton->setObjectName(QStringLiteral("startButton"));
        startButton->setFocusPolicy(Qt::NoFocus);
        const QString style = UiResourceManager::instance()->getBackground(QStringLiteral("startButton"));
        startButton->setStyleSheet(
            style.isEmpty() ? QStringLiteral("#startButton {background-color: #5fa2ee; border: none;} "
                                             "#startButton:hover { background-color: #84beff;} "
                                             "#startButton:!enabled {background-color: #d9d9d9;}")
                            : style);
        startButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        startButton->setFixedSize(60, 32);
        startButton->setText(uiString(QStringLiteral("startClass")));
        frameLayout->addWidget(startButton);
        row->addWidget(startButtonFrame, 0, Qt::AlignVCenter);
        row->addSpacing(10);
        connect(startButton.data(), &QPushButton::clicked, this, &QyClassBoardHeaderBar::toggleClass);
        // Hidden until a class status is known.
        startButtonFrame->hide();
    }
    // The action frame is set up this early because its network status widget goes into the row
    // well before the frame itself does.
    qyActionFrame = new QyClassBoardActionFrame(this);
    qyActionFrame->setup();
    row->addWidget(createCommonLabel(QStringLiteral("classIDLabel"), QStringLiteral("maintitle")), 0, Qt::AlignVCenter);
    row->addSpacing(14);
    QLabel *timeLabel = createCommonLabel(QStringLiteral("classTimeLabel"), QStringLiteral("headerbarTime"));
    // An experience lesson starts without the time caption.
    if (currentContextClass() && currentContextClass()->isExperienceLesson()) {
        timeLabel->clear();
    }
    row->addWidget(timeLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(90);
    classStateLabel = createCommonLabel(QStringLiteral("classstateLabel"), QStringLiteral("classwaiting"));
    row->addWidget(classStateLabel, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    // Adding the widget to this row makes it a child of the bar, so it is laid out beside the
    // state label and not inside the action frame. It may be null, in which case only the spacing
    // remains.
    if (QWidget *network = qyActionFrame->networkStatusWidget()) {
        network->setFixedHeight(16);
        row->addWidget(network, 0, Qt::AlignVCenter);
    }
    row->addSpacing(10);
    QLabel *title = createCommonLabel(QStringLiteral("classTitleLabel"), QStringLiteral("maintitle"));
    // The width is fixed to the placeholder text for now; updateClassInfo() sets it again for the
    // real title.
    title->setFixedWidth(title->fontMetrics().horizontalAdvance(title->text()));
    title->setAlignment(Qt::AlignLeft);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addSpacing(150);
    row->addStretch(1);
    // Created without a parent: adding it to the row hands it to the bar, which then owns it. It
    // stays hidden until recording is reported.
    recordingLabel = new RecordingLabel();
    recordingLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    recordingLabel->hide();
    row->addWidget(recordingLabel, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    classStatusFrame = new ClassStatusFrame(this);
    classStatusFrame->setObjectName(QStringLiteral("classStatusFrameInHeaderBar"));
    classStatusFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    classStatusFrame->setup();
    row->addWidget(classStatusFrame, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    row->addWidget(qyActionFrame);
    QToolButton *minimize = QyClassBoardActionFrame::createIconButton(
        QStringLiteral("minimizeButton"), QStringLiteral("minimize"), QStringLiteral("icon_qy_minimize"),
        QStringLiteral("icon_qy_minimize_hover"), this);
    minimize->setFocusPolicy(Qt::NoFocus);
    row->addWidget(minimize, 0, Qt::AlignVCenter);
    row->addSpacing(30);
    connect(minimize, &QToolButton::clicked, this, &ClassBoardHeaderBar::slot_minimumSize);
    QToolButton *exit = QyClassBoardActionFrame::createIconButton(
        QStringLiteral("exitClassRoomButton"), QStringLiteral("exitClassRoom"),
        QStringLiteral("icon_qy_exit_classroom"), QStringLiteral("icon_qy_exit_classroom_hover"), this);
    exit->setFocusPolicy(Qt::NoFocus);
    row->addWidget(exit, 0, Qt::AlignVCenter);
    row->addSpacing(30);
    connect(exit, &QToolButton::clicked, this, &QyClassBoardHeaderBar::exitClassRoom);
    NotificationCenter *hub = NotificationCenter::instance();
    // A failed start or end has to come back here, since toggleClass() left the button disabled
    // and nothing else would release it without a new class status.
    connect(hub, &NotificationCenter::signal_failedToToggleClass, this, &QyClassBoardHeaderBar::updateStartButtonStatus);
    connect(hub, &NotificationCenter::signal_CenterClassBtnClicked, this, &QyClassBoardHeaderBar::toggleClass);
    const ClientContext *context = ClientContext::instance();
    // The exit command's state drives the whole bar, children included. Without a class controller
    // nothing is connected.
    if (context && context->classController()) {
        connect(context->classController()->exitClassCommand(), &CommandController::signal_enabledChanged, this,
                &QWidget::setEnabled);
    }
    // Starts disabled until the exit command reports that it is enabled. A child enabled in the
    // meantime still takes no clicks, because a disabled parent keeps its children disabled.
    setEnabled(false);
}

// Prepares the bar for another class. The start button goes back to its start text but stays
// disabled until updateStartButtonStatus() runs with the next status; the class labels are left as
// they are.
void QyClassBoardHeaderBar::reset()
{
    if (classStatusFrame) {
        classStatusFrame->reset();
    }
    if (startButton) {
        startButton->setText(uiString(QStringLiteral("startClass")));
        startButton->setEnabled(false);
    }
    if (recordingLabel) {
        // Back to not recording, so that the next record start shows it.
        recordingLabel->showRecordFailed();
    }
}

QString QyClassBoardHeaderBar::cutTitle(const QString &title, int maxLength)
{
    return ClassBoard::cutText(title, maxLength);
}

// Fills the id, time and title labels. A null entry clears the id and title and shows a time of
// zeros, but leaves the state label alone.
void QyClassBoardHeaderBar::updateClassInfo(const ClassEntry *entry)
{
    auto *idLabel = findChild<QLabel *>(QStringLiteral("classIDLabel"));
    auto *timeLabel = findChild<QLabel *>(QStringLiteral("classTimeLabel"));
    auto *titleLabel = findChild<QLabel *>(QStringLiteral("classTitleLabel"));
    // The labels exist only after setup(); an earlier call has nothing to fill.
    if (!idLabel || !timeLabel || !titleLabel) {
        return;
    }
    if (!entry) {
        idLabel->clear();
        timeLabel->setText(uiString(QStringLiteral("headerbarTime")) + QStringLiteral("0000 00 00 00:00-00:00"));
        titleLabel->clear();
        return;
    }
    idLabel->setText(QStringLiteral("ID:") + entry->id());
    timeLabel->setText(uiString(QStringLiteral("headerbarTime")) + entry->timeRangeText());
    const ClientContext *context = ClientContext::instance();
    // A title of 30 characters is within the English limit of 50 but over the limit of 22 used for
    // other languages, so only there is it cut.
    const int maxLength = context && context->language() == QLatin1String("en") ? 50 : 22;
    const QString title = cutTitle(entry->title(), maxLength);
    // Measured from the cut title, not the full one. Without this the label would keep the width
    // of the previous text and clip a longer title.
    titleLabel->setFixedWidth(titleLabel->fontMetrics().horizontalAdvance(title));
    titleLabel->setText(title);
    updateClassStateLabel(entry);
}

// A null entry keeps the text shown before. Statuses other than 2, 3 and 4 read as waiting.
void QyClassBoardHeaderBar::updateClassStateLabel(const ClassEntry *classEntry)
{
    if (!classEntry || !classStateLabel) {
        return;
    }
    QString key;
    switch (classEntry->status()) {
    case 2:
        key = QStringLiteral("classongoing");
        break;
    case 3:
        key = QStringLiteral("classfinished");
        break;
    case 4:
        key = QStringLiteral("classexpire");
        break;
    default:
        key = QStringLiteral("classwaiting");
        break;
    }
    const QString text = uiString(key);
    classStateLabel->setText(text);
    qInfo().noquote() << "QyClassBoardHeaderBar::updateClassStateLabel:" + text;
}

// Status 1 offers the start and status 2 the end of the class; with any other status the button is
// hidden. It also ends the lock set by toggleClass(), so it must run after every attempt, failed
// ones too.
void QyClassBoardHeaderBar::updateStartButtonStatus(const ClassEntry *classEntry)
{
    if (!startButton) {
        return;
    }
    // No entry counts as status 0, which falls to the last branch and hides the button.
    const int status = classEntry ? classEntry->status() : 0;
    startButton->setEnabled(true);
    // The frame needs no check of its own: the button is its child and cannot outlive it.
    startButtonFrame->show();
    if (status == 2) {
        startButton->setText(uiString(QStringLiteral("endClass")));
    } else if (status == 1) {
        startButton->setText(uiString(QStringLiteral("startClass")));
    } else if (status == 3) {
        startButton->setText(uiString(QStringLiteral("endClass")));
        startButtonFrame->hide();
    } else {
        startButtonFrame->hide();
    }
}

// Asks for the change but does not make it. The button is disabled first, so a second click cannot
// send another request before the first is answered through updateStartButtonStatus().
void QyClassBoardHeaderBar::toggleClass()
{
    if (startButton) {
        startButton->setEnabled(false);
    }
    emit signal_toggleClass();
}

void QyClassBoardHeaderBar::onClassStarted(const ClassEntry *entry)
{
    if (classStatusFrame) {
        classStatusFrame->setClassEntry(entry);
    }
    updateClassStateLabel(entry);
    updateStartButtonStatus(entry);
}

void QyClassBoardHeaderBar::onClassEnded(const ClassEntry *entry)
{
    if (classStatusFrame) {
        classStatusFrame->stopClock();
    }
    updateClassStateLabel(entry);
    updateStartButtonStatus(entry);
    if (recordingLabel) {
        // Back to not recording, so that the next record start shows it.
        recordingLabel->showRecordFailed();
    }
}

// Visibility is updated for whatever entry arrives, but the clock gets the entry only while the
// class is ongoing (status 2). This also covers entering a class that is already running, where no
// start event need come.
void QyClassBoardHeaderBar::onClassStatusUpdated(const ClassEntry *entry)
{
    if (classStatusFrame) {
        classStatusFrame->updateVisibility(entry);
    }
    updateClassStateLabel(entry);
    if (entry && entry->status() == 2 && classStatusFrame) {
        classStatusFrame->setClassEntry(entry);
    }
    updateStartButtonStatus(entry);
}

ClassBoardActionFrame *QyClassBoardHeaderBar::actionFrame()
{
    return qyActionFrame.data();
}

void QyClassBoardHeaderBar::setRecording(bool on)
{
    if (recordingLabel) {
        if (on) {
            recordingLabel->showRecording();
        } else {
            recordingLabel->showRecordFailed();
        }
    }
}

// Users other than teachers take the base class's way out. A teacher leaves at once unless the
// class is ongoing and the user is not an assistant; then a dialog offers ending the class,
// leaving or staying.
void QyClassBoardHeaderBar::exitClassRoom()
{
    const User *user = currentContextUser();
    if (!user || !user->isTeacher()) {
        ClassBoardHeaderBar::exitClassRoom();
        return;
    }
    qInfo() << "QyClassBoardHeaderBar::exitClassRoom";
    // Blocks further clicks on the bar while the dialog's nested event loop runs. The branches
    // that stay in the room enable it again.
    setEnabled(false);
    const ClassEntry *entry = currentContextClass();
    if (entry && entry->status() == ClassEntry::StatusOngoing && !user->isAssistant()) {
        // Guards taken before exec(): events handled in the nested loop can delete the bar or
        // switch the class, and these pointers turn null or stop matching when that happens.
        const QPointer<QyClassBoardHeaderBar> self(this);
        const QPointer<const ClassEntry> before(entry);
        // The bar's child: it goes with the bar inside its own loop.
        const QPointer<ConfirmDialog> dialog = ConfirmDialog::create(
            this, 2, true, {uiString(QStringLiteral("endClassButtonText"))}, {QStringLiteral("endclass")});
        dialog->setText(uiString(QStringLiteral("leaveclassroomtip")));
        dialog->setAskedByUser(true);
        dialog->setOkButtonText(uiString(QStringLiteral("exitClassroomButtonText")));
        dialog->exec();
        // The bar or the class may be gone after the nested loop.
        if (!self || !dialog || !before || currentContextClass() != before.data()) {
            // Null when the bar was deleted, since the dialog went with it as its child.
            if (dialog) {
                dialog->deleteLater();
            }
            return;
        }
        const bool endClass = dialog->clickedButtonIs(QStringLiteral("endclass"));
        const bool ok = dialog->isOkClicked();
        dialog->deleteLater();
        // Ending the class does not leave the room: the request goes out and the bar becomes
        // usable again.
        if (endClass) {
            emit signal_toggleClass();
            setEnabled(true);
            return;
        }
        // Closing the dialog without either button counts as staying.
        if (!ok) {
            setEnabled(true);
            return;
        }
    }
    leaveRoom();
}

void QyClassBoardHeaderBar::enterEvent(QEvent *event)
{
    // A cursor set on the bar itself takes precedence over one inherited from a parent widget.
    setCursor(Qt::ArrowCursor);
    ClassBoardHeaderBar::enterEvent(event);
}
