/*
 * Shows the class notice, switches it into an editor and hands edited text out for publishing.
 * noticeText is what the board displays, publishedText the last text confirmed or received; saving
 * moves the first ahead, and the publish result either confirms it or rolls it back. Notices are
 * percent-encoded in the outgoing signal and decoded on arrival, while an experience lesson also
 * keeps its notice in the serialization center. initUi builds the child widgets after
 * construction, so several methods test for null pointers. updateView is the common way back to
 * the display state and discards unsaved input.
 */
#include "im/noticeboardframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/fileutils.h"
#include "foundation/textutils.h"
#include "report/reportcatalogue.h"
#include "store/serializationcenter.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The frame width at which the button row has its nominal height; resizeEvent scales from it.
constexpr int ReferenceWidth = 320;
constexpr int SideMargin = 20;
constexpr int TagWidth = 4;
constexpr int ShowingHeight = 120;
constexpr int EditingHeight = 160;
constexpr int ButtonRowHeight = 35;

const QString EditableStyle = QStringLiteral(":/qss/scripts/notice_input_box.qss");
const QString ReadOnlyStyle = QStringLiteral(":/qss/scripts/notice_input_box_hint.qss");

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// The current user and class of an experience lesson; false outside one.
bool experienceLesson(const User *&user, const ClassEntry *&entry)
{
    // Both pointers are written even when the result is false and may then be null, so callers use
    // them only after true.
    user = currentContextUser();
    entry = currentContextClass();
    return user && entry && entry->isExperienceLesson();
}

} // namespace

// ---------------------------------------------------------------- NoticeEdit --

NoticeEdit::NoticeEdit(QWidget *parent)
    : CustomEdit(parent)
{
    setObjectName(QStringLiteral("notice_edit"));
}

// Style, read-only mode and scroll position change together: writing continues at the end of the
// text, while a long notice is shown from its beginning.
void NoticeEdit::setEditable(bool editable)
{
    if (editable) {
        setStyleSheet(utility::readTextFile(EditableStyle));
        setReadOnlyMode(false);
        moveCursorToEnd();
    } else {
        setStyleSheet(utility::readTextFile(ReadOnlyStyle));
        setReadOnlyMode(true);
        scrollToTop();
    }
}

// Trimmed, so a notice made of blanks counts as empty in selectSave.
QString NoticeEdit::text() const
{
    return toPlainText().trimmed();
}

void NoticeEdit::onTextChanged()
{
    // Counts the raw text, unlike text(): "abc" followed by a blank shows 4 in the counter but is
    // published with 3 characters.
    emit inputChanged(toPlainText().size(), document()->blockCount());
}

// ---------------------------------------------------------- NoticeBoardFrame --

NoticeBoardFrame::NoticeBoardFrame(QWidget *parent)
    : QFrame(parent)
{
    // The style sheets set in initUi select by this name, which keeps the background and the
    // bottom border off the child widgets.
    setObjectName(QStringLiteral("notice"));
}

// Only stores the permission. The edit button follows at the next onEnablePublish or
// onDisablePublish.
void NoticeBoardFrame::setEditable(bool on)
{
    editable = on;
}

// Call it once, when the user and the class mode are known: the background, the wording of the
// empty board and its height are chosen here from those values and are not chosen again later.
void NoticeBoardFrame::initUi()
{
    const ClientContext *context = ClientContext::instance();
    if (context && context->classMode() == 3) {
        setStyleSheet(
            QStringLiteral("NoticeBoardFrame#notice{background-color: transparent;border-bottom:1px solid #fafafa;}"));
    } else {
        setStyleSheet(QStringLiteral(
            "NoticeBoardFrame#notice{background-color: rgba(255, 255, 255, 255);border-bottom:1px solid #fafafa;}"));
    }
    const User *user = currentContextUser();
    const bool teacher = user && user->isTeacher();
    emptyHeight = teacher ? 95 : 73;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(15);

    auto *titleRow = new QFrame(this);
    titleRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleRow->setFixedHeight(20);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    auto *tag = new QLabel(titleRow);
    tag->setObjectName(QStringLiteral("notice_leftTag"));
    tag->setFixedWidth(TagWidth);
    tag->setStyleSheet(QStringLiteral("QLabel#notice_leftTag{background:#5fa2ee}"));
    titleLayout->addWidget(tag);
    // The tag takes 4 of the 20 pixels, so the title starts at the same left margin as the label
    // and the editor below it.
    titleLayout->addSpacing(SideMargin - TagWidth);
    auto *title = new QLabel(uiString(QStringLiteral("classroomnotice")), titleRow);
    title->setObjectName(QStringLiteral("notice_titletext"));
    title->setStyleSheet(QStringLiteral("QLabel#notice_titletext{color:#333333;font:14px;}"));
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleLayout->addWidget(title);
    editButton = new QPushButton(titleRow);
    editButton->setObjectName(QStringLiteral("notice_editbtn"));
    editButton->setFixedSize(16, 16);
    editButton->setStyleSheet(
        QStringLiteral("QPushButton#notice_editbtn{border-image: url(:/icon/images/icon_edit_notice_disable.png);}"));
    // Stays hidden until publishing is enabled on an editable board, see onEnablePublish.
    editButton->hide();
    // The slot has two overloads, so the one matching clicked(bool) must be named; a plain member
    // pointer would be ambiguous. The save and cancel buttons need the same.
    connect(editButton, &QPushButton::clicked, this, qOverload<bool>(&NoticeBoardFrame::editNotice));
    titleLayout->addWidget(editButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    titleLayout->addSpacing(SideMargin);
    layout->addWidget(titleRow);

    noNoticeLabel = new QLabel(
        uiString(teacher ? QStringLiteral("classroomnonotice_teacher") : QStringLiteral("classroomnonotice_student")),
        this);
    noNoticeLabel->setObjectName(QStringLiteral("no_notice_titletext"));
    noNoticeLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    noNoticeLabel->setStyleSheet(QStringLiteral("QLabel#no_notice_titletext{color:#8E8E8E;font:14px;}"));
    noNoticeLabel->setContentsMargins(SideMargin, 3, SideMargin, 0);
    noNoticeLabel->hide();
    layout->addWidget(noNoticeLabel);

    auto *editorArea = new QFrame(this);
    editorArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *editorLayout = new QHBoxLayout(editorArea);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(0);
    editorLayout->addSpacing(SideMargin);
    noticeEdit = new NoticeEdit(editorArea);
    noticeEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    noticeEdit->setFixedHeight(68);
    noticeEdit->setEditable(false);
    noticeEdit->setEnabled(true);
    // The same constant feeds the limit label and the counter's colour, so the three stay in step.
    noticeEdit->setMaxLength(MaxNoticeLength);
    noticeEdit->setLineSpacing(5);
    noticeEdit->setStyleSheets(ReadOnlyStyle, EditableStyle);
    noticeEdit->setHintText(QString());
    noticeEdit->hide();
    connect(noticeEdit, &NoticeEdit::inputChanged, this, &NoticeBoardFrame::onInputChanged);
    editorLayout->addWidget(noticeEdit);
    editorLayout->addSpacing(SideMargin);
    layout->addWidget(editorArea);

    buttonRow = new QFrame(this);
    buttonRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttonRow->setFixedHeight(ButtonRowHeight);
    auto *rowLayout = new QHBoxLayout(buttonRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addSpacing(24);
    charCountLabel = new QLabel(QStringLiteral("0"), buttonRow);
    charCountLabel->setObjectName(QStringLiteral("notice_curCharNumLabel"));
    charCountLabel->setStyleSheet(
        QStringLiteral("QLabel#notice_curCharNumLabel{color:#8c8c8c;padding:0;font-size:14px}"));
    rowLayout->addWidget(charCountLabel);
    auto *limitLabel = new QLabel(QStringLiteral("/ %1").arg(MaxNoticeLength), buttonRow);
    limitLabel->setObjectName(QStringLiteral("notice_limitNumLabel"));
    limitLabel->setStyleSheet(QStringLiteral("QLabel#notice_limitNumLabel{color:#8c8c8c;padding:0;font-size:14px}"));
    rowLayout->addWidget(limitLabel);
    rowLayout->addStretch(10);
    saveButton = new QPushButton(uiString(QStringLiteral("save")), buttonRow);
    saveButton->setObjectName(QStringLiteral("noticesavebtn"));
    saveButton->setFixedSize(48, 26);
    saveButton->setStyleSheet(
        QStringLiteral("QPushButton#noticesavebtn{border-radius:6px;color:white;background:#5fa2ee;font-size:14px}"));
    connect(saveButton, &QPushButton::clicked, this, qOverload<bool>(&NoticeBoardFrame::selectSave));
    rowLayout->addWidget(saveButton, 0, Qt::AlignRight);
    rowLayout->addSpacing(8);
    cancelButton = new QPushButton(uiString(QStringLiteral("cancel")), buttonRow);
    cancelButton->setObjectName(QStringLiteral("noticecancelbtn"));
    cancelButton->setFixedSize(48, 26);
    cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton#noticecancelbtn{border-radius:5px;color:#262626;background:white;font-size:14px;border:1px solid "
        "#d9d9d9;}QPushButton#noticecancelbtn:hover{border-radius:5px;border:1px solid "
        "#84beff;color:#84beff;}QPushButton#noticecancelbtn:pressed{border-radius:5px;border:1px solid "
        "#5088c8;color:#5088c8;}"));
    connect(cancelButton, &QPushButton::clicked, this, qOverload<bool>(&NoticeBoardFrame::selectCancel));
    rowLayout->addWidget(cancelButton, 0, Qt::AlignRight);
    rowLayout->addSpacing(SideMargin);
    layout->addWidget(buttonRow);
    buttonRow->hide();
    layout->addSpacing(10);
    // Sets the first state, the empty board or the notice, together with the frame's fixed height.
    updateView();
}

void NoticeBoardFrame::clearNotice()
{
    noticeText.clear();
    publishedText.clear();
    // Saving is refused from here on until onEnablePublish runs again.
    canPublish = false;
    if (noticeEdit) {
        noticeEdit->clear();
    }
    setEditing(false);
    updateView();
}

// Returns the board to display mode and rewrites the editor from noticeText. A caller that wants
// to keep typed text must store it in noticeText first.
void NoticeBoardFrame::updateView()
{
    if (!noticeEdit) {
        return;
    }
    // Must come before the height is chosen: setEditing(false) sets the height for a shown notice,
    // which the empty branch below then replaces with emptyHeight.
    if (editing) {
        setEditing(false);
    }
    if (noticeText.isEmpty()) {
        noticeEdit->hide();
        noNoticeLabel->show();
        setFixedHeight(emptyHeight);
    } else {
        noticeEdit->setPlainText(noticeText);
        noticeEdit->show();
        noNoticeLabel->hide();
        setFixedHeight(ShowingHeight);
    }
}

void NoticeBoardFrame::setEditing(bool on)
{
    // The early return does more than save work. The branch for leaving shows the edit button, so
    // without this test clearNotice would reveal it to users who may not edit.
    if (editing == on || !noticeEdit) {
        return;
    }
    editing = on;
    if (!on) {
        buttonRow->hide();
        noticeEdit->setEditable(false);
        editButton->show();
        setFixedHeight(ShowingHeight);
        return;
    }
    // Editing may start from the empty board, where the editor is hidden and the placeholder label
    // visible, so both are switched here.
    buttonRow->show();
    noticeEdit->show();
    noticeEdit->setEditable(true);
    editButton->hide();
    setFixedHeight(EditingHeight);
    noNoticeLabel->hide();
}

// Switched on, the button is shown and clickable. Switched off, it gets the grey icon and is
// disabled on an editable board, but hidden on any other.
void NoticeBoardFrame::setEditButtonEnabled(bool on)
{
    if (!editButton) {
        return;
    }
    if (on) {
        editButton->setStyleSheet(
            QStringLiteral("QPushButton#notice_editbtn{border-image: url(:/icon/images/icon_edit_notice.png);}"));
        editButton->show();
        editButton->setEnabled(true);
        return;
    }
    editButton->setStyleSheet(
        QStringLiteral("QPushButton#notice_editbtn{border-image: url(:/icon/images/icon_edit_notice_disable.png);}"));
    if (editable) {
        editButton->setEnabled(false);
    } else {
        editButton->hide();
    }
}

void NoticeBoardFrame::editNotice(bool)
{
    editNotice();
}

void NoticeBoardFrame::editNotice()
{
    setEditing(true);
    reportUserOperation(QStringLiteral("common"), QStringLiteral("53"), QStringLiteral("edit_notice"), ReportParams(),
                        QStringLiteral("teacher_edit_notice"), 0);
}

void NoticeBoardFrame::onInputChanged(int charCount, int)
{
    // initUi connects the editor before it creates the counter, so a change reported in between
    // finds no label.
    if (!charCountLabel) {
        return;
    }
    charCountLabel->setText(QString::number(charCount));
    charCountLabel->setStyleSheet(
        charCount < MaxNoticeLength
            ? QStringLiteral("QLabel#notice_curCharNumLabel{color:#5fa2ee;padding:0;font-size:14px}")
            : QStringLiteral("QLabel#notice_curCharNumLabel{color:red;padding:0;font-size:14px}"));
}

void NoticeBoardFrame::selectSave(bool)
{
    selectSave();
}

void NoticeBoardFrame::selectSave()
{
    // Tested before leaving edit mode, so after the dialog the typed text is still there and can
    // be saved once publishing is enabled.
    if (!canPublish) {
        popTipDialog(uiString(QStringLiteral("cannotpublish")), true, this);
        return;
    }
    // setEditing writes no text of its own, so the input can still be read on the next line.
    // Calling updateView here instead would first overwrite it with the old noticeText.
    setEditing(false);
    const QString text = noticeEdit ? noticeEdit->text() : QString();
    // Unchanged text is not published again. Empty text passes even when unchanged, because
    // leaving edit mode has set the height for a shown notice and only updateView brings back the
    // placeholder and the lower height.
    if (text != noticeText || text.isEmpty()) {
        // Stored before the signal, so a result that arrives during the emit finds the new text in
        // place. publishedText keeps the old one until the result is known.
        noticeText = text;
        emit publishNotice(utility::percentEncode(noticeText));
        updateView();
    }
}

void NoticeBoardFrame::selectCancel(bool)
{
    selectCancel();
}

void NoticeBoardFrame::selectCancel()
{
    setEditing(false);
    // Writes noticeText back over whatever was typed.
    updateView();
}

void NoticeBoardFrame::slot_onPublishNoticeResult(const QString &msg, bool result)
{
    if (!result) {
        // With "A" published and "B" just saved, a failure puts "A" back on the board. The message
        // argument is not read in this case.
        noticeText = publishedText;
        updateView();
        showToast(0, QStringLiteral("noticepublishfailed"), 5000);
        return;
    }
    // The confirmed text comes from the result and not from the editor, so the board shows what
    // was reported as published.
    publishedText = utility::percentDecode(msg);
    noticeText = publishedText;
    updateView();
    const User *user = nullptr;
    const ClassEntry *entry = nullptr;
    // Stored under class, user and category, the same three values with which onEnablePublish
    // reads the notice back.
    if (experienceLesson(user, entry)) {
        serializationCenter::instance()->setPublishMessage(entry->id(), user->id(), entry->category(), publishedText);
    }
}

void NoticeBoardFrame::onRecvNotice(const QString &msg)
{
    // A notice arriving during editing is dropped, because updateView would end the editing and
    // overwrite the input.
    if (editing) {
        return;
    }
    qInfo("NoticeBoardFrame::onRecvNotice");
    publishedText = utility::percentDecode(msg);
    noticeText = publishedText;
    updateView();
}

void NoticeBoardFrame::onEnablePublish()
{
    canPublish = true;
    // Enabling publishing does not by itself give the right to edit: on a board that is not
    // editable this call hides the button.
    setEditButtonEnabled(editable);
    const User *user = nullptr;
    const ClassEntry *entry = nullptr;
    // An experience lesson takes its notice from the store, so one published earlier reappears.
    // updateView also ends any editing in progress.
    if (experienceLesson(user, entry)) {
        noticeText = serializationCenter::instance()->getPublishMessage(entry->id(), user->id(), entry->category());
        publishedText = noticeText;
        updateView();
    }
}

// Leaves an open editor and its text alone; the refusal comes when selectSave finds canPublish
// false.
void NoticeBoardFrame::onDisablePublish()
{
    canPublish = false;
    setEditButtonEnabled(false);
}

void NoticeBoardFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const double ratio = static_cast<double>(width()) / ReferenceWidth;
    qInfo().noquote() << QStringLiteral("NoticeBoardFrame::resizeEvent:") + QString::number(width()) +
                             QLatin1Char(' ') + QString::number(ratio);
    // The row is null until initUi has run, and a resize may come earlier. At a width of 480 the
    // ratio is 1.5, and 35 * 1.5 = 52.5 is truncated to 52; the frame's own fixed heights are not
    // scaled.
    if (buttonRow) {
        buttonRow->setFixedHeight(static_cast<int>(ButtonRowHeight * ratio));
    }
}
