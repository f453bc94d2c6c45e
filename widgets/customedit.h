#pragma once

#include <QString>
#include <QTextEdit>

// Multi-line plain-text input with a character limit, a hint shown in its own
// style sheet while the edit is empty and unfocused, a fixed line distance and
// a read-only mode. The class notice and the call-for-help reason use it.
class CustomEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit CustomEdit(QWidget *parent = nullptr);

    // Resource paths of the style sheets for the hint state and the normal
    // state; each file is read whenever its state is applied.
    void setStyleSheets(const QString &hintPath, const QString &normalPath);
    // Most UTF-16 units of plain text the edit keeps.
    void setMaxLength(int n);
    int maxLength() const { return m_maxLength; }
    void setMaxBlockCount(int n);
    // Stores the hint and shows it.
    void setHintText(const QString &text);
    QString hintText() const { return m_hintText; }
    bool isHintShown() const { return m_hintShown; }
    // Takes effect once per edit: later calls only store the value.
    void setLineSpacing(int n);
    // On: no cursor, not editable, keys ignored.
    void setReadOnlyMode(bool on);
    void moveCursorToEnd();
    void scrollToTop();

    virtual void showHint(bool show);
    // Runs after every change that the length limit let through.
    virtual void onTextChanged() {}

public slots:
    void inputTextChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyLineSpacing();

    int m_maxLength = 2000;
    int m_maxBlockCount = 2000;
    QString m_hintText;
    QString m_hintStyleSheetPath;
    QString m_normalStyleSheetPath;
    int m_lineSpacing = 5;
    bool m_lineSpacingApplied = false;
    bool m_hintShown = false;
    bool m_readOnlyMode = false;
};
