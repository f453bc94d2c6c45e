/*
 * Takes the typed chat text from key press to outgoing signal and decides when it may leave.
 * Return reaches slot_sendChatMsg, which checks class, content, login and rate in that order, then
 * either hands the text to sendMessage or puts it back with keepText. The grey hint is ordinary
 * document text, so hintShown must tell it from real input wherever the text is read or measured.
 * Each text change also runs two slots, one that cuts excess length and one that adapts the
 * height.
 */
#include "im/mychatedit.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "foundation/textutils.h"
#include "model/currentcontext.h"
#include "widgets/commonhintbar.h"
#include "widgets/uiresourcemanager.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

MyChatEdit::MyChatEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptRichText(false);
    setAcceptDrops(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignVCenter);
    // The timer exists only if the class mode is already 3 at construction, which is why
    // slot_sendChatMsg tests the pointer as well as the mode.
    if (currentContextClassMode(0) == 3) {
        rateTimer = new QTimer(this);
        connect(rateTimer, &QTimer::timeout, this, &MyChatEdit::resetTimer);
    }
    QTextCursor cursor = textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    format.setLineHeight(10, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(format);
    setTextCursor(cursor);
    // Runs before the two connections below, so writing the first hint triggers neither the length
    // check nor the height change.
    reset();
    connect(this, &QTextEdit::textChanged, this, &MyChatEdit::slotTextChanged);
    connect(document(), &QTextDocument::contentsChanged, this, &MyChatEdit::textAreaChanged);
}

// ------------------------------------------------------------------ states --

void MyChatEdit::reset()
{
    clear();
    loggedIn = false;
    tooFast = false;
    sendCount = 0;
    // Forced to false so that setHintVisible(true) sees a change and writes the new hint; with the
    // flag still set it would return at once and leave the cleared edit blank.
    hintShown = false;
    hintText = uiString(QStringLiteral("waitjoinclassroom"));
    setHintVisible(true);
    setEnabled(false);
    qInfo("MyChatEdit::reset");
}

void MyChatEdit::onChatLogInSuccess()
{
    qInfo("MyChatEdit::onChatLogInSuccess");
    setEnabled(true);
    loggedIn = true;
    tooFast = false;
    setHintText(uiString(QStringLiteral("chatinputhint")));
}

// A half-typed message survives the disconnect, because setHintText replaces the visible text only
// while the hint is shown.
void MyChatEdit::onChatDisconnect()
{
    qInfo("MyChatEdit::onChatDisconnect");
    setEnabled(false);
    loggedIn = false;
    setHintText(uiString(QStringLiteral("waitjoinclassroom")));
}

// Works on the enabled state and the hint only. slot_sendChatMsg tests loggedIn separately, so
// lifting the mute while logged out still lets no ordinary message through.
void MyChatEdit::unspeakNotify(bool prohibit)
{
    if (prohibit) {
        setHintText(uiString(QStringLiteral("chatMuteOneing")));
        setEnabled(false);
    } else {
        setHintText(uiString(QStringLiteral("chatinputhint")));
        setEnabled(true);
    }
}

// -------------------------------------------------------------------- hint --

void MyChatEdit::setHintVisible(bool show)
{
    // Acts only on a real change. A click can call this with false from both the focus and the
    // mouse handler, and a second clear() would wipe text typed in between.
    if (show && !hintShown) {
        setFixedHeight(height());
        emit signal_changeStyle(true);
        // Set before the text is written, so that slotTextChanged already takes the hint for a
        // hint and does not measure it.
        hintShown = true;
        setPlainText(hintText);
    } else if (!show && hintShown) {
        setFixedHeight(height());
        emit signal_changeStyle(false);
        hintShown = false;
        clear();
    }
}

void MyChatEdit::setHintText(const QString &text)
{
    if (hintShown) {
        setPlainText(text);
    }
    hintText = text;
}

void MyChatEdit::showTip(const QString &key)
{
    if (!m_tipBar) {
        m_tipBar = new CommonHintBar(this);
    }
    m_tipBar->resize(width(), 28);
    m_tipBar->setText(uiString(key));
    m_tipBar->show();
}

void MyChatEdit::mousePressEvent(QMouseEvent *event)
{
    // The hint goes first, so the base class places the cursor in the emptied document and not
    // inside the hint's words.
    setHintVisible(false);
    QTextEdit::mousePressEvent(event);
}

void MyChatEdit::focusInEvent(QFocusEvent *event)
{
    setHintVisible(false);
    QTextEdit::focusInEvent(event);
}

void MyChatEdit::focusOutEvent(QFocusEvent *event)
{
    if (toPlainText().isEmpty()) {
        setHintVisible(true);
    }
    QTextEdit::focusOutEvent(event);
}

// -------------------------------------------------------------------- send --

void MyChatEdit::keyPressEvent(QKeyEvent *event)
{
    // The base class has already inserted the line break when the message is read, so
    // slot_sendChatMsg has to strip it and keepText has to step back over it.
    QTextEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        qInfo("emit confirmSend");
        slot_sendChatMsg();
    }
}

void MyChatEdit::keepText(const QString &message, int cursorPosition)
{
    setPlainText(message);
    QTextCursor cursor = textCursor();
    // Return after "hel" in "hello" gives "hel\nlo" with the cursor at 4; the kept text is "hello"
    // and the cursor returns to 3. The bounds matter when trimming has made the text shorter than
    // the old position.
    cursor.setPosition(qBound(0, cursorPosition - 1, message.size()));
    setTextCursor(cursor);
}

void MyChatEdit::sendMessage(const QString &message)
{
    const QString escaped = utility::escapeJsString(message);
    const ClassEntry *entry = currentContextClass();
    if (entry && entry->isExperienceLesson()) {
        emit confirmSendInExperienceLesson(escaped);
    } else {
        emit confirmSend(escaped, true);
    }
    clear();
}

void MyChatEdit::slot_sendChatMsg()
{
    const ClassEntry *entry = currentContextClass();
    if (!entry) {
        return;
    }
    // The hint counts as an empty message; otherwise its words would be sent.
    QString message = hintShown ? QString() : toPlainText();
    if (message.size() > 0 && message.size() < maxLength) {
        message.remove(QLatin1Char('\n'));
    }
    message = message.trimmed();
    if (message.isEmpty()) {
        clear();
        return;
    }
    const int cursorPosition = textCursor().position();
    const bool largeClass = currentContextClassMode(0) == 3;
    if (!loggedIn) {
        keepText(message, cursorPosition);
        if (entry->isExperienceLesson()) {
            // The view pastes it into a script like every other message, so it is escaped here as well.
            emit confirmSendInExperienceLesson(utility::escapeJsString(message));
        } else {
            emit confirmSend(QString(), false);
        }
        return;
    }
    if (largeClass && tooFast) {
        showTip(QStringLiteral("msgsendtoofast"));
        keepText(message, cursorPosition);
        return;
    }
    sendMessage(message);
    // The first message starts the window and the third closes it. With 5000 ms, messages at 0, 1
    // and 2 seconds go out, one at 3 seconds is refused, and at 5 seconds resetTimer opens the
    // window again. The timer repeats, but start() restarts it, so a new window runs its full
    // length from its first message.
    if (largeClass && rateTimer) {
        if (sendCount == 0) {
            rateTimer->start(rateWindowMs);
        }
        ++sendCount;
        if (sendCount >= 3) {
            tooFast = true;
        }
    }
}

void MyChatEdit::resetTimer()
{
    tooFast = false;
    sendCount = 0;
}

// ---------------------------------------------------------- length, growth --

void MyChatEdit::slotTextChanged()
{
    if (hintShown) {
        return;
    }
    QString text = toPlainText();
    // The break added by Return is not counted; otherwise Return after exactly 500 characters
    // would make 501 and bring up the length tip.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    if (text.size() <= maxLength) {
        return;
    }
    // Cuts what was just inserted, not the end of the text. Pasting 20 characters at position 100
    // of a full text gives size 520 and cursor 120, so 100 to 120 is removed and the old text is
    // whole again.
    const int excess = text.size() - maxLength;
    const int position = qMin(textCursor().position(), text.size());
    const int cutFrom = qMax(0, position - excess);
    text.remove(cutFrom, position - cutFrom);
    // Keeps setPlainText from re-entering this slot through textChanged. The document's own signal
    // is not blocked, so textAreaChanged still runs.
    const QSignalBlocker blocker(this);
    setPlainText(text);
    QTextCursor cursor = textCursor();
    cursor.setPosition(cutFrom);
    setTextCursor(cursor);
    showTip(QStringLiteral("msgmaxlengthhint"));
}

void MyChatEdit::textAreaChanged()
{
    // Relies on sender(), so a direct call does nothing; only the signal of the current document
    // counts.
    auto *doc = qobject_cast<QTextDocument *>(sender());
    if (!doc || doc != document()) {
        return;
    }
    const int docHeight = static_cast<int>(doc->size().height());
    const int lines = doc->lineCount();
    const int h = height();
    if (qAbs(docHeight + extraHeight - h) <= 5 || docHeight >= maxDocHeight || lines != 1) {
        return;
    }
    // Emitted while the old height still holds, so the receiver gets the pending difference. A
    // document height of 40 in an edit of 40 gives 40 + 11 - 40 = 11, then a height of 51, after
    // which the difference is 0 and the resizing stops.
    emit areaheighChanged(docHeight + extraHeight - h);
    setFixedHeight(qMax(40, docHeight + extraHeight));
}
