/*
 * Keeps at most one dice dialog in m_dialog and mirrors its state between the local user and the
 * class room. Local actions go out as JSON text through sendCommand; received text is checked for
 * sender and room in reciveDiceMessage and then opens, rolls or closes the dialog. The dialog
 * reports its rolls and its closing by signals, which the two slots turn into commands. The
 * current user and class are looked up anew for each command, and nothing is sent while either is
 * absent.
 */
#include "tools/dice/dicedialogmanager.h"

#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "tools/dice/dicedisplaydialog.h"
#include "widgets/mainwindowbase.h"
#include "widgets/uihelpers.h"

#include <QWidget>
#include <QtDebug>

namespace {

constexpr int DialogWidth = 300;
constexpr int DialogHeight = 330;

// The templates are the class room's wire format, spacing included; the ids
// are escaped for JSON, so plain ids come out byte-identical and hostile ones
// cannot add or cut members.
QString text(const QString &value)
{
    return utility::escapeJson(value);
}

} // namespace

DiceDialogManager::DiceDialogManager(QObject *parent)
    : QObject(parent)
{}

void DiceDialogManager::setAnchorWidget(QWidget *widget)
{
    m_anchor = widget;
}

void DiceDialogManager::onClickDice()
{
    // Closing comes first because showDiceDialog keeps a dialog that is already open, and a click
    // must start with a new one.
    closeDiceDialog();
    sendOpenCommand();
    showDiceDialog();
    // The teacher's own click opened it: it takes the keyboard (Escape closes it).
    if (m_dialog) {
        m_dialog->activateWindow();
    }
}

void DiceDialogManager::reciveDiceMessage(const QString &command)
{
    const User *user = currentContextUser();
    const ClassEntry *entry = currentContextClass();
    if (!user || !entry) {
        return;
    }
    JsonReader reader(command);
    const QString cmd = reader.getString(QStringLiteral("cmd"));
    const int number = reader.getInt(QStringLiteral("number"), 0);
    const QString userId = reader.getString(QStringLiteral("userid"));
    const QString roomId = reader.getString(QStringLiteral("roomid"));
    // The log text is the same for both cases: an echo of the user's own command and a command for
    // another room.
    if (userId == user->id() || roomId != entry->lessonId()) {
        qDebug() << "DiceDialogManager::reciveDiceMessage:room is not right";
        return;
    }
    if (cmd == QLatin1String("open")) {
        showDiceDialog();
    } else if (cmd == QLatin1String("start")) {
        showDiceAnimation(number);
    } else if (cmd == QLatin1String("close")) {
        closeDiceDialog();
    }
}

void DiceDialogManager::reset()
{
    qDebug() << "DiceDialogManager::reset";
    sendCloseCommand();
    closeDiceDialog();
}

void DiceDialogManager::slot_ondialogClose()
{
    qDebug() << "DiceDialogManager::slot_ondialogClose";
    sendCloseCommand();
}

void DiceDialogManager::slot_onDiceNumberChanged(int number)
{
    sendStartCommand(number);
}

void DiceDialogManager::showDiceDialog()
{
    qDebug() << "DiceDialogManager::showDiceDialog";
    const User *user = currentContextUser();
    if (!user) {
        return;
    }
    restoreMainWindowIfMinimized();
    // The guarded pointer is null when no anchor was set or when the widget has been destroyed.
    // The main window then becomes the anchor for later calls too.
    if (!m_anchor) {
        m_anchor = MainWindowBase::instance();
    }
    if (m_dialog) {
        return;
    }
    auto *dialog = new DiceDisplayDialog(m_anchor);
    m_dialog = dialog;
    connect(dialog, &DiceDisplayDialog::signal_diceClose, this, &DiceDialogManager::slot_ondialogClose);
    // Queued, so the start command goes out from the event loop, after the dialog's click slot has
    // returned.
    connect(dialog, &DiceDisplayDialog::signal_numberChanged, this, &DiceDialogManager::slot_onDiceNumberChanged,
            Qt::QueuedConnection);
    dialog->setAnchorWidget(m_anchor);
    // Students cannot close the teacher's dice themselves.
    dialog->setClosable(user->isTeacher());
    dialog->setFrameWidth(DialogWidth);
    dialog->setFrameHeight(DialogHeight);
    dialog->initFrame();
    dialog->showCentered();
    qDebug() << "DiceDialogManager::showDiceAnimation:create dialog:";
}

void DiceDialogManager::showDiceAnimation(int number)
{
    qInfo() << "DiceDialogManager::showDiceAnimation:" << number;
    if (!currentContextUser()) {
        return;
    }
    // A start can arrive while no window is open, for example when the open command was missed.
    // The window is made then; an open one is reused.
    showDiceDialog();
    if (m_dialog) {
        m_dialog->showDiceAnimation(number);
    }
}

void DiceDialogManager::closeDiceDialog()
{
    if (m_dialog) {
        DiceDisplayDialog *dialog = m_dialog.data();
        // The pointer is cleared before close(), so code reached from the closing finds no open
        // dialog, and a new one can be made even while the old object still exists.
        m_dialog = nullptr;
        dialog->close();
    }
}

void DiceDialogManager::sendOpenCommand()
{
    const User *user = currentContextUser();
    const ClassEntry *entry = currentContextClass();
    if (!user || !entry) {
        return;
    }
    // Both values go into one arg() call, which fills the places in a single pass: a "%2" inside
    // an id stays plain text.
    sendCommand(QStringLiteral("{\"cmd\": \"open\",\"userid\":\"%1\",\"roomid\":\"%2\"}")
                    .arg(text(user->id()), text(entry->lessonId())));
}

void DiceDialogManager::sendStartCommand(int number)
{
    const User *user = currentContextUser();
    const ClassEntry *entry = currentContextClass();
    if (!user || !entry) {
        return;
    }
    sendCommand(QStringLiteral("{\"cmd\": \"start\",\"number\": %1,\"userid\":\"%2\",\"roomid\":\"%3\"}")
                    .arg(QString::number(number), text(user->id()), text(entry->lessonId())));
}

void DiceDialogManager::sendCloseCommand()
{
    const User *user = currentContextUser();
    const ClassEntry *entry = currentContextClass();
    // A student's dialog also ends up here when it closes, through slot_ondialogClose, and must
    // not tell the room that the dice are over.
    if (!user || !entry || !user->isTeacher()) {
        return;
    }
    sendCommand(QStringLiteral("{\"cmd\": \"close\",\"userid\":\"%1\",\"roomid\":\"%2\"}")
                    .arg(text(user->id()), text(entry->lessonId())));
}

void DiceDialogManager::sendCommand(const QString &command)
{
    // Without a session the command is dropped; it is not kept for later.
    if (ImSession *im = DefaultImSession::instance()) {
        im->sendToUser(utility::makeApiCommand(QStringLiteral("dice"), command, QStringLiteral("1.0")), QString(),
                       true);
    }
}
