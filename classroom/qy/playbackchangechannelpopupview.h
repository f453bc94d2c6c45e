#pragma once

#include <QDialog>

// The chooser of a finished class's replay lines: one button per line
// ("Line 1", "Line 2", ...), the current one checked, placed centred below
// the button that opened it. Deleted when it closes. GUI thread only.
class playbackChangeChannelPopupView : public QDialog
{
    Q_OBJECT

public:
    playbackChangeChannelPopupView(QWidget *parent, int lineCount, int currentLine);

    void setup();
    // Centred horizontally below the anchor, 1 px lower, and shown.
    void showAt(QWidget *anchor);
    int lineCount() const { return m_lineCount; }
    int currentLine() const { return m_currentLine; }

signals:
    void signal_lineChosen(int line);

protected:
    bool event(QEvent *event) override;

private:
    int m_lineCount;
    int m_currentLine;
};
