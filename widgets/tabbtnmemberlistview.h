#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// The member-list tab of the large-class side panel: a tab button with the
// member count and a red dot for news.
class TabBtnMemberListView : public QFrame
{
    Q_OBJECT

public:
    explicit TabBtnMemberListView(QWidget *parent = nullptr);

    void setRedDotVisible(bool visible);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setTabText(const QString &text);

signals:
    void sigMemberlistTabClicked(bool clicked);

public slots:
    void slotButtonClicked(bool checked);

private:
    void initUi();

    QPushButton *m_tabButton = nullptr;
    QLabel *m_redDot = nullptr;
    bool m_selected = false;
};
