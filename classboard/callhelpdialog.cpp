/*
 * Builds a frameless form with three reason rows, a text field and two buttons, and turns a
 * confirmed choice into a signal on the notification hub. The event filter catches mouse releases
 * on the rows and passes them to select(), which stores the reason number and redraws the three
 * radio pictures. clickOk() reads that number and the trimmed text, emits the request when the
 * current class is an institution's, and closes the dialog. The mouse handlers move the window,
 * which has no title bar to drag it by.
 */
#include "classboard/callhelpdialog.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "preview/helpreasonedit.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char SelectedRadio[] = ":/icon/images/icon_select_radiobtn.png";
const char UnselectedRadio[] = ":/icon/images/icon_unselect_radiobtn.png";

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QString::fromLatin1(key));
}

// The button is made without a parent; adding it to the layout of a parented frame gives it its
// owner.
QPushButton *makeButton(const char *objectName, const char *textKey, const char *style)
{
    auto *button = new QPushButton(uiString(textKey));
    button->setObjectName(QString::fromLatin1(objectName));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(40);
    button->setStyleSheet(QString::fromLatin1(style));
    return button;
}

} // namespace

CallHelpDialog::CallHelpDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CallHelpDialog"));
    resize(631, 340);
    setWindowTitle(QStringLiteral("Form"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This fixed size is the one that holds; it overrides the resize() above.
    setFixedSize(340, 300);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_background.load(QStringLiteral(":/bkg/images/round_corner_background.9.png"), "CallHelpDialog:");

    // Must exist before the first addReasonRow(), which fetches it through layout() and appends
    // its row there. The order of the calls is the order on the screen.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(35, 30, 35, 30);
    m_reasonRow1 = addReasonRow(QStringLiteral("helpstudentreason"), &m_radio1);
    m_reasonRow2 = addReasonRow(QStringLiteral("helpteacherreason"), &m_radio2);
    m_reasonRow3 = addReasonRow(QStringLiteral("helpneterror"), &m_radio3);

    m_detailEdit = new HelpReasonEdit(this);
    m_detailEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_detailEdit->setMaxLength(200);
    m_detailEdit->setStyleSheets(QStringLiteral(":/qss/scripts/help_input_box_hint.qss"),
                                 QStringLiteral(":/qss/scripts/help_input_box_hint.qss"));
    m_detailEdit->setHintText(uiString("helpotherdetail"));
    m_detailEdit->setLineSpacing(5);
    layout->addWidget(m_detailEdit);
    layout->addSpacing(25);

    auto *buttons = new QFrame(this);
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setObjectName(QStringLiteral("callhelpbtnlayout"));
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(0);
    m_okButton = makeButton("callhelpokButton", "helpconfirm",
                            "QPushButton{border:none;color:white;background:rgba(86,200,180,255);font-size:14px;} "
                            "QPushButton:hover {background:rgb(107,212,194);}");
    m_cancelButton = makeButton("callhelpcancelButton", "cancel",
                                "QPushButton{border:none;color:#999999;background:white;font-size:14px;} "
                                "QPushButton:hover{background:rgb(222, 222, 222);}");
    buttonLayout->addWidget(m_okButton);
    buttonLayout->addSpacing(10);
    buttonLayout->addWidget(m_cancelButton);
    layout->addWidget(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &CallHelpDialog::clickOk);
    connect(m_cancelButton, &QPushButton::clicked, this, &CallHelpDialog::clickCancel);
}

// Appends one row, a radio picture and a wrapped text, to the dialog's layout. The picture label
// is handed back through radio, so that select() can change it later; the row itself is returned
// for the comparison in eventFilter().
QFrame *CallHelpDialog::addReasonRow(const QString &key, QLabel **radio)
{
    auto *row = new QFrame(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    *radio = new QLabel(row);
    (*radio)->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    (*radio)->setFixedWidth(20);
    (*radio)->setPixmap(QPixmap(QString::fromLatin1(UnselectedRadio)));
    rowLayout->addWidget(*radio);
    rowLayout->addSpacing(5);
    auto *text = new QLabel(UiResourceManager::instance()->getString(key), row);
    text->setWordWrap(true);
    text->setMargin(0);
    text->setStyleSheet(QStringLiteral("color:#999999;border:none;padding:0;font-size:14px;background:transparent"));
    rowLayout->addWidget(text);
    static_cast<QBoxLayout *>(layout())->addWidget(row);
    // The labels inside leave mouse events to their parent, so a click on the picture or on the
    // text reaches the row and this filter as well.
    row->installEventFilter(this);
    static_cast<QBoxLayout *>(layout())->addSpacing(1);
    return row;
}

void CallHelpDialog::clickOk()
{
    // Reason 0 means that no row was clicked yet: the user gets a tip and the dialog stays open.
    if (m_selectedReason == 0) {
        popTipDialog(uiString("cannotsubmithelp"), false, this);
        return;
    }
    ClientContext *context = ClientContext::instance();
    ClassEntry *cls = context->currentClass();
    if (!cls || !context->currentUser()) {
        return;
    }
    m_okButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    const QString description = m_detailEdit->toPlainText().trimmed();
    if (cls->isInstitutionClass()) {
        // Directly connected slots run inside the emit and may delete this dialog. The guarded
        // pointer tells, before a member is touched again.
        QPointer<CallHelpDialog> alive(this);
        emit NotificationCenter::instance()->signal_CallHelpReq(m_selectedReason, description);
        if (!alive) {
            return;
        }
        // Set only when the request was emitted. For a class that is not an institution's the
        // dialog closes too, but submitted() stays false.
        m_submitted = true;
    }
    m_okButton->setEnabled(true);
    m_cancelButton->setEnabled(true);
    close();
}

void CallHelpDialog::clickCancel()
{
    close();
}

void CallHelpDialog::selectStudentReason()
{
    select(1);
}

void CallHelpDialog::selectTeacherReason()
{
    select(2);
}

void CallHelpDialog::selectNetReason()
{
    select(3);
}

// Reasons count from 1 and the array from 0, hence i + 1: with reason 2 the picture at index 1 is
// drawn selected and the other two unselected, so one row at a time is marked.
void CallHelpDialog::select(int reason)
{
    m_selectedReason = reason;
    QLabel *radios[] = {m_radio1, m_radio2, m_radio3};
    for (int i = 0; i < 3; ++i) {
        radios[i]->setPixmap(QPixmap(QString::fromLatin1(i + 1 == reason ? SelectedRadio : UnselectedRadio)));
    }
}

bool CallHelpDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_reasonRow1) {
            selectStudentReason();
        } else if (watched == m_reasonRow2) {
            selectTeacherReason();
        } else if (watched == m_reasonRow3) {
            selectNetReason();
        }
    }
    // The release is not swallowed after a row was chosen; it goes on through the usual handling.
    return QDialog::eventFilter(watched, event);
}

void CallHelpDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = true;
    // The grip point inside the window. Pressed at (30, 12) in a window at (500, 300), a cursor
    // that moves to global (540, 320) puts the window at (510, 308), so the same point stays under
    // the cursor.
    m_dragOffset = event->pos();
    event->accept();
}

void CallHelpDialog::mouseReleaseEvent(QMouseEvent *)
{
    // The release of whichever button ends the drag, though only the left one starts it.
    m_dragging = false;
}

void CallHelpDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        move(event->globalPos() - m_dragOffset);
    }
}

void CallHelpDialog::paintEvent(QPaintEvent *)
{
    m_background.paint(this, "CallHelpDialog::paintEvent:");
}
