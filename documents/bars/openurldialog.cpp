/*
 * Builds a small frameless window around a single line edit and reports what the user does through
 * two signals. Enter sends the text out and closes the window, while losing activation only hides
 * it; both ways lead to hideEvent, which emits signal_hide. The constructor builds the widgets
 * first, because the text and the connections need the line edit.
 */
#include "documents/bars/openurldialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpacerItem>

OpenUrlDialog::OpenUrlDialog(QWidget *parent)
    : QFrame(parent)
{
    setupUi();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setStyleSheet(QStringLiteral("OpenUrlDialog {background-color: #ececec; border:0px solid;}QLineEdit "
                                 "{background:white; line-height:50px; color:#333333; font: 14px;}"));
    // The preset text goes in before cursorPositionChanged is connected: setText moves the cursor,
    // and with the connection in place the frame would start out highlighted.
    m_lineEdit->setText(QStringLiteral("http://"));
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &OpenUrlDialog::onGotoButtonClicked);
    connect(m_lineEdit, &QLineEdit::cursorPositionChanged, this, &OpenUrlDialog::onEnterLineEdit);
}

void OpenUrlDialog::setupUi()
{
    setObjectName(QStringLiteral("OpenUrlDialog"));
    resize(400, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(60);
    setWindowTitle(tr("Dialog"));

    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("frame"));
    m_frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_frame->setMinimumSize(0, 0);
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Raised);
    m_frame->setStyleSheet(QStringLiteral(
        "background-color: white;\nborder:1px solid #dedede;\nmargin:10 0 10 0;\nborder-radius: 5px;"));
    outer->addWidget(m_frame);
    outer->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    auto *inner = new QHBoxLayout(m_frame);
    inner->setObjectName(QStringLiteral("horizontalLayout_2"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addItem(new QSpacerItem(14, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_lineEdit = new QLineEdit(m_frame);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_lineEdit->setMinimumSize(0, 0);
    // The frame's style sheet has no selector, so its border reaches child widgets too; the line
    // edit clears it for itself.
    m_lineEdit->setStyleSheet(QStringLiteral("border: 0px;\n"));
    inner->addWidget(m_lineEdit);
    inner->addItem(new QSpacerItem(14, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void OpenUrlDialog::onGotoButtonClicked()
{
    // The text goes out before close(), which leads to the dialog's deletion. Listeners get
    // signal_onOpenUrl first, then signal_hide.
    emit signal_onOpenUrl(m_lineEdit->text());
    close();
}

void OpenUrlDialog::onEnterLineEdit(int, int)
{
    // setStyleSheet replaces the whole sheet, so background, radius and margins are repeated here
    // and only the border colour differs.
    m_frame->setStyleSheet(
        QStringLiteral("background-color: white;border:1px solid #56c8b4;border-radius: 5px;margin:10 0 10 0;"));
}

bool OpenUrlDialog::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        hide();
        return true;
    }
    return QFrame::event(event);
}

void OpenUrlDialog::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit signal_hide();
}
