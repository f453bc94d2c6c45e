/*
 * A text edit whose hint is ordinary document text, so toPlainText() returns it while it is shown
 * and m_hintShown tells the two states apart. Losing the focus brings the hint state; gaining it
 * or a mouse press ends it. Each text change, the hint's included, runs inputTextChanged, which
 * cuts the text to the limit and then calls the onTextChanged hook.
 */
#include "customedit.h"

#include "foundation/fileutils.h"

#include <QDebug>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>

CustomEdit::CustomEdit(QWidget *parent)
    : QTextEdit(parent)
{
    connect(this, &QTextEdit::textChanged, this, &CustomEdit::inputTextChanged);
    setAcceptRichText(false);
    setAcceptDrops(false);
    applyLineSpacing();
    // The first setLineSpacing still applies its own value.
    m_lineSpacingApplied = false;
}

void CustomEdit::setStyleSheets(const QString &hintPath, const QString &normalPath)
{
    m_hintStyleSheetPath = hintPath;
    m_normalStyleSheetPath = normalPath;
}

void CustomEdit::setMaxLength(int n)
{
    m_maxLength = n;
}

void CustomEdit::setMaxBlockCount(int n)
{
    m_maxBlockCount = n;
    // QTextDocument drops blocks from the start of the text once there are more than n, and
    // setting a limit turns off its undo history.
    document()->setMaximumBlockCount(n);
}

void CustomEdit::setHintText(const QString &text)
{
    m_hintText = text;
    // The hint style sheet is read during this call, so setStyleSheets has to come first.
    showHint(true);
}

void CustomEdit::setLineSpacing(int n)
{
    m_lineSpacing = n;
    applyLineSpacing();
}

void CustomEdit::setReadOnlyMode(bool on)
{
    m_readOnlyMode = on;
    setCursorWidth(on ? 0 : 1);
    setReadOnly(on);
}

void CustomEdit::moveCursorToEnd()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void CustomEdit::scrollToTop()
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void CustomEdit::showHint(bool show)
{
    if (m_hintText.isEmpty()) {
        return;
    }
    // Comparing with the flag makes repeated calls harmless: a click that also brings the focus
    // asks twice for the hint to go, and the second request does nothing.
    if (show && !m_hintShown) {
        setStyleSheet(utility::readTextFile(m_hintStyleSheetPath));
        // Only a blank edit receives the hint; text already entered stays.
        if (toPlainText().trimmed().isEmpty()) {
            setPlainText(m_hintText);
        }
        m_hintShown = true;
    } else if (!show && m_hintShown) {
        setStyleSheet(utility::readTextFile(m_normalStyleSheetPath));
        if (toPlainText().trimmed() == m_hintText) {
            clear();
        } else {
            moveCursorToEnd();
        }
        m_hintShown = false;
    }
}

void CustomEdit::inputTextChanged()
{
    const QString text = toPlainText();
    const int n = text.length();
    if (n > m_maxLength) {
        // Read before setPlainText, which puts the cursor back at the start. With a limit of 10,
        // 12 characters and the cursor at 5, d is 2 and from is 3: characters 3 and 4 go, and the
        // cursor ends at 3.
        const int pos = textCursor().position();
        const int d = n - m_maxLength;
        // The excess is what was just typed or pasted: the characters before
        // the cursor. A cursor too near the start to hold them cuts from 0.
        const int from = qMax(0, pos - d);
        // This emits textChanged again, so the slot runs nested on the shortened text and calls
        // onTextChanged before the cursor is restored; the outer run calls it once more.
        setPlainText(text.left(from) + text.mid(from + d));
        QTextCursor cursor = textCursor();
        cursor.setPosition(from);
        setTextCursor(cursor);
    }
    onTextChanged();
}

void CustomEdit::mousePressEvent(QMouseEvent *event)
{
    QTextEdit::mousePressEvent(event);
    // Matters when the edit already has the focus while the hint is shown, as after setHintText:
    // no focusInEvent comes then.
    showHint(false);
}

void CustomEdit::keyPressEvent(QKeyEvent *event)
{
    if (m_readOnlyMode) {
        // An ignored key event goes on to the parent widget.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void CustomEdit::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    qInfo() << "CustomEdit::focusInEvent";
    showHint(false);
}

void CustomEdit::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    qInfo() << "CustomEdit::focusOutEvent";
    showHint(true);
}

void CustomEdit::applyLineSpacing()
{
    if (m_lineSpacingApplied) {
        return;
    }
    QTextCursor cursor = textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    // Pixels added between lines, set on the block that holds the cursor.
    format.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(format);
    setTextCursor(cursor);
    m_lineSpacingApplied = true;
}
