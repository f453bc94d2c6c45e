#pragma once

#include <QDialog>

// The chooser of a finished class's replay lines (the "vodUrls" of the
// configuration): one button per line, the line in use marked, placed
// centred below the button that opened it. Choosing another line announces
// its url through the hub, which the class board replays from, and reports
// the change. Closes (and is deleted) after a choice or when it loses
// activation. Lines are 0-based inside, 1-based on buttons and in reports.
// GUI thread only.
class playbackChangeChannelPopupView : public QDialog
{
    Q_OBJECT

public:
    playbackChangeChannelPopupView(QWidget *parent, int lineCount, int currentLine);

    // Builds the pop-up; the opener calls it right after construction.
    void setupUi();
    // Centred horizontally below the anchor, 1 px lower, and shown; nothing
    // without an anchor.
    void showBelow(QWidget *anchor);
    void markCurrentChannel(int index);
    // The first line whose url the given url contains, in any case; 0 when
    // none does or no lines are configured.
    static int indexOfChannelUrl(const QString &url);
    // The configured line urls, empty parts dropped.
    static QStringList channelUrls();

    int lineCount() const { return m_lineCount; }
    int currentLine() const { return m_currentLine; }

public slots:
    void channelChanged();

protected:
    bool event(QEvent *event) override;

private:
    QString buttonName(int line) const;

    int m_lineCount;
    int m_currentLine;
    int m_previousLine;
};
