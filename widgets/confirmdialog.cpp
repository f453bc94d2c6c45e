/*
 * Builds a frameless message box in code, runs it as the main window's registered modal dialog and
 * keeps the outcome in members. Buttons, keys and the countdown all end in close(), which ends the
 * loop in exec(); the click slots record the chosen button first. The outcome is therefore read
 * from the dialog and not from the result of exec(). The pop functions at the end wrap this:
 * create on the heap, set the text, run, read the answer, then delete if the dialog still exists.
 */
#include "widgets/confirmdialog.h"

#include "widgets/mainwindowbase.h"
#include "widgets/ninepatch.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

const QString kOkStyle =
    QStringLiteral("QPushButton{border-radius: 6px;color:#ffffff;background:#5fa2ee;font-size:14px;} QPushButton:hover "
                   "{background:#84beff;} QPushButton:pressd {background:#5088c8;}");
const QString kCancelStyle = QStringLiteral(
    "QPushButton{border-radius: 5px;border-width: 1px;border-style:solid;border-color:#d9d9d9;font-size:14px;"
    "color:#333333;} QPushButton:hover {border-color:#84beff;color:#84beff;} QPushButton:pressd "
    "{border-color:#5088c8;color:#5088c8;}");

QString uiText(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

ConfirmDialog::ConfirmDialog(QWidget *parent, int type, bool centreOnMainWindow, const QStringList &extraTexts,
                             const QStringList &extraNames)
    : QDialog(parent)
    , m_type(type)
    , m_extraTexts(extraTexts)
    , m_extraNames(extraNames)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("ConfirmDialog"));
    }
    resize(310, 180);
    setWindowTitle(QStringLiteral("Dialog"));

    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    UiResourceManager::instance();
    m_backgroundImage.load(QStringLiteral(":/bkg/images/round_corner_bg_confirm_dlg.png"));
    // The exception is thrown as a pointer, so the handler must delete it. m_ninePatch then stays
    // null, and paintEvent draws no background.
    try {
        m_ninePatch = std::make_unique<NinePatch>(&m_backgroundImage);
    } catch (NinePatchException *error) {
        qDebug() << "ConfirmDialog::ConfirmDialog:" << error->what();
        delete error;
    }

    const bool withExtras = !m_extraTexts.isEmpty() && !m_extraNames.isEmpty();
    // The size must be final before the dialog is centred below, since centring depends on it.
    setFixedSize((withExtras ? 400 : 360) * m_layoutUnit, 214 * m_layoutUnit);
    buildLayout();
    QMetaObject::connectSlotsByName(this);

    if (centreOnMainWindow) {
        centerOnParent(this, MainWindowBase::instance());
    } else {
        centerOnScreen(this);
    }
}

// Defined here, where NinePatch is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ConfirmDialog::~ConfirmDialog() = default;

ConfirmDialog *ConfirmDialog::create(QWidget *parent, int type, bool centreOnMainWindow, const QStringList &extraTexts,
                                     const QStringList &extraNames)
{
    return new ConfirmDialog(parent, type, centreOnMainWindow, extraTexts, extraNames);
}

void ConfirmDialog::buildLayout()
{
    const int unit = m_layoutUnit;
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);
    // With a unit of 1, the height of 214 less 13 above, 32 for the buttons and 40 below leaves
    // 129 for the text, which the two stretches centre.
    verticalLayout->addSpacing(13 * unit);
    verticalLayout->addStretch();

    auto *textRow = new QHBoxLayout();
    textRow->setContentsMargins(25 * unit, 0, 25 * unit, 0);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("text"));
    // Callers hand on servers' messages and members' names: never markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setWordWrap(true);
    m_textLabel->setStyleSheet(
        QStringLiteral("color:#333333;border:none;padding:0px 0px 0px 0px;font-size:14px;background:transparent"));
    m_textLabel->setText(m_text);
    textRow->addWidget(m_textLabel);
    verticalLayout->addLayout(textRow);
    verticalLayout->addStretch();

    auto *buttonRow = new QHBoxLayout();
    buttonRow->setObjectName(QStringLiteral("horizontalLayout"));
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    const bool withExtras = !m_extraTexts.isEmpty() && !m_extraNames.isEmpty();
    // With one extra button and Cancel the row takes 150+10+90+10+90 = 350 of the 400 width;
    // without extras it takes 120+10+120 = 250 of 360.
    QPushButton *ok = makeButton(QStringLiteral("okButton"), uiText(QStringLiteral("ok")),
                                 (m_type == 2 && withExtras) ? 150 : 120, kOkStyle);
    connect(ok, &QPushButton::clicked, this, &ConfirmDialog::clickOk);
    // keyPressEvent looks for this default flag to find the button that Return, Enter and Space
    // press.
    ok->setDefault(true);
    buttonRow->addWidget(ok);
    // Captions and names are paired by index up to the shorter list: three captions with two names
    // give two buttons.
    const int extras = qMin(m_extraTexts.size(), m_extraNames.size());
    for (int i = 0; i < extras; ++i) {
        buttonRow->addSpacing(10 * unit);
        // The name is what clickedButtonIs later compares, so an extra button called "ok" or
        // "cancel" could not be told from the standard ones.
        QPushButton *extra = makeButton(m_extraNames.at(i), m_extraTexts.at(i), 90, kOkStyle);
        connect(extra, &QPushButton::clicked, this, &ConfirmDialog::otherButtonClicked);
        buttonRow->addWidget(extra);
    }
    if (m_type != 1) {
        buttonRow->addSpacing(10 * unit);
        QPushButton *cancel = makeButton(QStringLiteral("cancelButton"), uiText(QStringLiteral("cancel")),
                                         withExtras ? 90 : 120, kCancelStyle);
        connect(cancel, &QPushButton::clicked, this, &ConfirmDialog::clickCancel);
        buttonRow->addWidget(cancel);
    }
    buttonRow->addStretch();
    verticalLayout->addLayout(buttonRow);
    verticalLayout->addSpacing(40 * unit);
}

QPushButton *ConfirmDialog::makeButton(const QString &objectName, const QString &caption, int width,
                                       const QString &style)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    // Keys go to the dialog and not to a button, so keyPressEvent decides what they do.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(width * m_layoutUnit, 32 * m_layoutUnit);
    button->setStyleSheet(style);
    return button;
}

void ConfirmDialog::setText(const QString &text)
{
    m_text = text;
    m_textLabel->setText(text);
}

void ConfirmDialog::setHintText(const QString &text)
{
    m_hintText = text;
    if (auto *hint = findChild<QLabel *>(QStringLiteral("hinttext"))) {
        hint->setText(text);
    }
}

void ConfirmDialog::setOkButtonText(const QString &text)
{
    // Found by the object name given in buildLayout; renaming the button there would make this
    // call do nothing.
    if (auto *button = findChild<QPushButton *>(QStringLiteral("okButton"))) {
        button->setText(text);
    }
}

void ConfirmDialog::setCancelButtonText(const QString &text)
{
    if (auto *button = findChild<QPushButton *>(QStringLiteral("cancelButton"))) {
        button->setText(text);
    }
}

void ConfirmDialog::setAutoExitSeconds(int seconds)
{
    m_countdown = seconds;
    // The timer is created once. A later call sets a new count and restarts the running second;
    // the text stays as it was until the first tick.
    if (!m_countdownTimer) {
        m_countdownTimer = new QTimer(this);
        m_countdownTimer->setSingleShot(false);
        connect(m_countdownTimer, &QTimer::timeout, this, &ConfirmDialog::slot_onTimerAutoExit);
    }
    m_countdownTimer->start(1000);
}

void ConfirmDialog::setCloseCallback(CloseCallback callback, void *data)
{
    m_closeCallback = callback;
    m_closeCallbackData = data;
}

bool ConfirmDialog::clickedButtonIs(const QString &name) const
{
    return m_clickedButton.compare(name, Qt::CaseInsensitive) == 0;
}

void ConfirmDialog::clickOk()
{
    // Stored before close(), because whoever waits in exec() reads both members as soon as the
    // loop ends.
    m_okClicked = true;
    m_clickedButton = QStringLiteral("ok");
    close();
}

void ConfirmDialog::clickCancel()
{
    m_okClicked = false;
    m_clickedButton = QStringLiteral("cancel");
    close();
}

void ConfirmDialog::otherButtonClicked()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot does
    // nothing. isOkClicked() stays false for an extra button.
    if (auto *button = qobject_cast<QPushButton *>(sender())) {
        m_clickedButton = button->objectName();
        close();
    }
}

int ConfirmDialog::exec()
{
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (!mainWindow) {
        return 0;
    }
    if (!mainWindow->canShowModalDialog()) {
        const QWidget *registered = mainWindow->registeredModalDialog();
        // When the main window refuses, the dialog goes on only if the user asked for it and the
        // registered window exists and is not modal. The 0 returned otherwise looks like a normal
        // close, but no button has been recorded.
        if (!m_askedByUser || !registered || registered->isModal()) {
            return 0;
        }
    }
    // Registered before the loop starts, so that code running inside the loop finds this dialog in
    // place.
    mainWindow->setModalDialog(this);
    // The dialog may be deleted inside its own loop (its parent went, a
    // deferred delete ran): nothing of it is read after that.
    const QPointer<ConfirmDialog> self(this);
    const int result = QDialog::exec();
    // self is tested first: if the dialog was deleted in the loop, reading m_closeCallback would
    // touch freed memory. The result is a local for the same reason.
    if (self && m_closeCallback) {
        m_closeCallback(this, result, m_closeCallbackData);
    }
    // The main window may have ended while the loop ran.
    if (MainWindowBase *current = MainWindowBase::instance()) {
        current->setModalDialog(nullptr);
    }
    return result;
}

void ConfirmDialog::slot_onTimerAutoExit()
{
    const int remembered = m_countdown;
    --m_countdown;
    // The value before the decrement decides. Starting from 3, the ticks show 2, 1 and 0, and the
    // fourth tick closes the dialog, so it stays up for about four seconds.
    if (remembered <= 0) {
        m_countdownTimer->stop();
        close();
        return;
    }
    setText(uiText(QStringLiteral("largeclassStudentSignInDlg")).arg(m_countdown, 0, 10));
}

void ConfirmDialog::deleteLater()
{
    // QObject::deleteLater is not virtual, so a call through a QObject pointer skips this one; as
    // it only forwards, both ways do the same.
    QDialog::deleteLater();
}

void ConfirmDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The grab point inside the dialog. Pressed at (20,10) and dragged to screen point
        // (520,310), the dialog gets its top-left corner at (500,300).
        m_dragOffset = event->pos();
    }
    QDialog::mousePressEvent(event);
}

void ConfirmDialog::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void ConfirmDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    const QPoint proposed = event->globalPos() - m_dragOffset;
    int x = proposed.x();
    int y = proposed.y();
    // A refused position leaves the dialog where it was, but the drag goes on and the next move is
    // checked anew.
    if (!keepOnScreen(x, y, geometry())) {
        event->ignore();
        return;
    }
    move(x, y);
    event->accept();
}

void ConfirmDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (!m_ninePatch) {
        return;
    }
    QPainter painter(this);
    m_ninePatch->paintBackground(painter, width(), height(), "ConfirmDialog::paintEvent:");
}

void ConfirmDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries the keypad modifier; if it were not masked out, the test for
    // no modifier below would fail for that key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                event->accept();
                // Returns at once, since click() has already closed the dialog through clickOk.
                return;
            }
        }
    }
    // Escape ends up here and QDialog rejects the dialog, so no button name is recorded and
    // isOkClicked() stays false.
    QDialog::keyPressEvent(event);
}

void ConfirmDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A frameless tool window is not activated by every desktop on its own:
    // the question takes the keyboard, so that its keys reach it.
    activateWindow();
}

int popTipDialog(const QString &text, bool centreOnMainWindow, QWidget *parent)
{
    qInfo().noquote() << "popTipDialog:" << text;
    // On the heap: a parent that ends during the modal loop takes the dialog with it.
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(parent, 1, centreOnMainWindow);
    dialog->setText(text);
    const int result = dialog->exec();
    // Null when the dialog was destroyed during the loop, for example with its parent. A dialog
    // that exec() refused to show is deleted here too.
    if (dialog) {
        dialog->deleteLater();
    }
    return result;
}

void popTipDialogWithKey(const QString &key, bool centreOnMainWindow, QWidget *parent)
{
    qInfo().noquote() << "popTipDialogWithKey " << key;
    const QString text = uiText(key);
    // An unknown key thus opens no empty box.
    if (text.isEmpty()) {
        return;
    }
    popTipDialog(text, centreOnMainWindow, parent);
    qInfo().noquote() << "popTipDialogWithKey end..." << key;
}

bool popInquiryDlg(const QString &text, const QString &hint, QWidget *parent)
{
    qInfo().noquote() << "popInquiryDlg:" << text;
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(parent, 2, true);
    dialog->setText(text);
    if (!hint.isEmpty()) {
        dialog->setHintText(hint);
    }
    dialog->exec();
    // A dialog that vanished in the loop counts as not confirmed. A refused exec() also gives
    // false, so callers cannot tell "no" from "not shown".
    if (!dialog) {
        return false;
    }
    const bool ok = dialog->isOkClicked();
    // Deletion is deferred to the event loop, and the answer has been copied before it.
    dialog->deleteLater();
    return ok;
}

bool popInquiryDlgWithKey(const QString &key, const QString &hintKey, QWidget *parent)
{
    qInfo().noquote() << "popInquiryDlgWithKey:" << key;
    const QString text = uiText(key);
    if (text.isEmpty()) {
        return false;
    }
    // An empty hint key is not looked up; the empty string makes popInquiryDlg skip the hint.
    return popInquiryDlg(text, hintKey.isEmpty() ? QString() : uiText(hintKey), parent);
}
