/*
 * Shows either a new version with its notes or the news that none is needed, and reports the
 * user's answer by signal. The buttons do not close the dialog: they lift the lock on closing and
 * emit, and whoever listens closes it. Until a button is pressed, Escape and close requests are
 * refused, so the question can't be passed over.
 */
#include "app/checkupdatedialog.h"

#include "widgets/uiresourcemanager.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QString uiText(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// Builds the style for a button's three states, with the same font and text colour in each.
QString buttonStyle(const QString &normal, const QString &hover, const QString &pressed, const QString &textColour)
{
    const QString text =
        QStringLiteral("font-family:\"Microsoft YaHei UI\"; font-size:16px; color:%1;").arg(textColour);
    // All four values go in with a single arg() call, which fills the places in one pass, so a
    // percent sign inside a value could not be taken for another place. The text part fills %4
    // three times.
    return QStringLiteral("QPushButton{background:%1;border:none;%4} QPushButton:hover{background:%2;%4} "
                          "QPushButton:pressed{background:%3;%4}")
        .arg(normal, hover, pressed, text);
}

} // namespace

// hasNewVersion chooses the texts, the notes box and the height; mayDecline adds the second
// button. With a new version that may not be declined, the update button is the only way to
// answer.
CheckUpdateDialog::CheckUpdateDialog(bool hasNewVersion, bool mayDecline, QWidget *parent)
    : QDialog(parent)
    , m_hasNewVersion(hasNewVersion)
{
    m_tipLabel = new QLabel(this);
    m_tipLabel->setAlignment(Qt::AlignHCenter);
    m_tipLabel->setStyleSheet(QStringLiteral("font-family:\"Microsoft YaHei UI\"; font-size:16px; color:#333333;"));
    m_tipLabel->setText(hasNewVersion ? uiText(QStringLiteral("newVersion")) : uiText(QStringLiteral("noNeedUpdate")));

    // Stays null without a new version; the layout code below uses it under the same condition.
    QHBoxLayout *notesRow = nullptr;
    if (hasNewVersion) {
        m_notesEdit = new QTextEdit(this);
        m_notesEdit->setReadOnly(true);
        m_notesEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_notesEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_notesEdit->setFrameShape(QFrame::NoFrame);
        // The box and its two margins fill the dialog's width: 30 + 250 + 30 = 310.
        m_notesEdit->setFixedSize(250, 110);
        m_notesEdit->viewport()->setAutoFillBackground(false);
        m_notesEdit->setStyleSheet(
            QStringLiteral("font-family:\"Microsoft YaHei UI\"; font-size:14px; color:#777777;"));
        notesRow = new QHBoxLayout();
        notesRow->setContentsMargins(0, 0, 0, 0);
        notesRow->addSpacing(30);
        notesRow->addWidget(m_notesEdit, 0, Qt::AlignCenter);
        notesRow->addSpacing(30);
    }

    m_updateButton =
        new QPushButton(hasNewVersion ? uiText(QStringLiteral("updateNow")) : uiText(QStringLiteral("ok")), this);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    // Push buttons in a QDialog are auto-default, so Enter could otherwise set off the update by
    // accident.
    m_updateButton->setAutoDefault(false);
    m_updateButton->setAutoFillBackground(true);
    m_updateButton->setStyleSheet(buttonStyle(QStringLiteral("#5fa2ee"), QStringLiteral("#84beff"),
                                              QStringLiteral("#5088c8"), QStringLiteral("#ffffff")));
    // A lone button fills the row: 20 + 270 + 20 = 310. With two, 20 + 130 + 5 + 130 + 20 = 305
    // stays within the same width, so a change to one of these figures affects the others.
    m_updateButton->setFixedSize(mayDecline ? 130 : 270, 40);
    // Answers as the mouse button goes down, not on release. The accepted named here is this
    // class's own method, which hides the QDialog signal of that name.
    connect(m_updateButton, &QPushButton::pressed, this, &CheckUpdateDialog::accepted);

    auto *buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addSpacing(20);
    buttonRow->addWidget(m_updateButton);
    if (mayDecline) {
        m_declineButton = new QPushButton(uiText(QStringLiteral("notUpdate")), this);
        m_declineButton->setObjectName(QStringLiteral("declineButton"));
        m_declineButton->setAutoDefault(false);
        m_declineButton->setAutoFillBackground(true);
        m_declineButton->setStyleSheet(buttonStyle(QStringLiteral("#ffffff"), QStringLiteral("#ebe6e6"),
                                                   QStringLiteral("#dedada"), QStringLiteral("#999999")));
        m_declineButton->setFixedSize(130, 40);
        connect(m_declineButton, &QPushButton::pressed, this, &CheckUpdateDialog::rejected);
        buttonRow->addSpacing(5);
        buttonRow->addWidget(m_declineButton);
    }
    buttonRow->addSpacing(20);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setAlignment(Qt::AlignHCenter);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addSpacing(52);
    mainLayout->addWidget(m_tipLabel);
    if (hasNewVersion) {
        mainLayout->addSpacing(10);
        mainLayout->addLayout(notesRow);
        mainLayout->addSpacing(30);
    } else {
        // Takes the height that is left over: of 180, the fixed parts use 52 + 40 + 25 = 117, so
        // 63 remain for the label, the gaps and this stretch.
        mainLayout->addStretch(44);
    }
    mainLayout->addLayout(buttonRow);
    mainLayout->addSpacing(25);

    setFixedSize(310, hasNewVersion ? 274 : 180);
    setStyleSheet(QStringLiteral(
        "QDialog{background-color:rgb(236, 236, 236); border:none; font-family:\"Microsoft YaHei UI\";}"));
    setAutoFillBackground(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    if (parent) {
        // Comes after setFixedSize(), as it needs the final size, and uses screen coordinates
        // because the dialog is a window of its own. Over a parent of 1090 by 660, the 310 by 274
        // form lands at (1090 - 310) / 2 + 1 = 391 and (660 - 274) / 2 = 193 from the parent's
        // corner. Without a parent the position is left to the system.
        move(parent->mapToGlobal(QPoint((parent->width() - width()) / 2 + 1, (parent->height() - height()) / 2)));
    }
}

void CheckUpdateDialog::setNotes(const QString &notes)
{
    // Kept even when there is no notes box to show it in.
    m_notes = notes;
    if (m_notesEdit) {
        // The update server's text, never markup.
        m_notesEdit->setPlainText(notes);
    }
}

void CheckUpdateDialog::accepted()
{
    // Set before the signal goes out, because a directly connected listener may close the dialog
    // from inside the emit, and closeEvent() would still refuse.
    m_closeAllowed = true;
    if (m_hasNewVersion) {
        emit acceptUpdate();
    } else {
        emit noUpdate();
    }
}

void CheckUpdateDialog::rejected()
{
    m_closeAllowed = true;
    emit rejectUpdate();
}

void CheckUpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog answers Escape with reject(), which hides the dialog without asking closeEvent(), so
    // the key has to be stopped here.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CheckUpdateDialog::closeEvent(QCloseEvent *event)
{
    if (m_closeAllowed) {
        QDialog::closeEvent(event);
    } else {
        // An ignored close event leaves the dialog open; this also catches closing through the
        // window system.
        event->ignore();
    }
}
