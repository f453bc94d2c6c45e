/*
 * Builds a horizontally centred button with a small red dot at its right, and offers setters for
 * the caption, the dot and the selected look. A click changes nothing here: it is passed on as
 * sigMemberlistTabClicked, and the look follows only when setSelected is called.
 */
#include "widgets/tabbtnmemberlistview.h"

#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kNormalStyle = QStringLiteral("QPushButton {color:black};");
const QString kSelectedStyle = QStringLiteral("QPushButton {color:rgb(95,162,238)};");

} // namespace

TabBtnMemberListView::TabBtnMemberListView(QWidget *parent)
    : QFrame(parent)
{
    initUi();
}

void TabBtnMemberListView::initUi()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    m_tabButton = new QPushButton(this);
    m_tabButton->setObjectName(QStringLiteral("lg_cls_exp_frm_member_tab"));
    // The table text is a pattern whose placeholder takes the count, here 0. setTabText later
    // replaces the whole caption, so its caller passes finished text, not a bare number.
    m_tabButton->setText(UiResourceManager::instance()->getString(QStringLiteral("memberListTitleTab")).arg(0));
    m_tabButton->setStyleSheet(kNormalStyle);
    m_tabButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(m_tabButton, &QPushButton::clicked, this, &TabBtnMemberListView::slotButtonClicked);
    row->addWidget(m_tabButton);
    row->addSpacing(3);
    auto *dotColumn = new QVBoxLayout();
    dotColumn->setContentsMargins(0, 0, 0, 0);
    dotColumn->setSpacing(0);
    // The stretches of 1 above and 2 below put the dot above the middle: in a height of 38, 30
    // pixels are free after the gap of 2 and the dot of 6, so the dot starts at 10 + 2 = 12.
    dotColumn->addStretch(1);
    dotColumn->addSpacing(2);
    m_redDot = new QLabel(this);
    m_redDot->setFixedSize(6, 6);
    m_redDot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_redDot->setObjectName(QStringLiteral("tab_memberlist_red_dot"));
    m_redDot->setStyleSheet(
        QStringLiteral("QLabel#tab_memberlist_red_dot{border-image: url(:/icon/images/red_dot.png);}"));
    m_redDot->setText(QString());
    m_redDot->hide();
    dotColumn->addWidget(m_redDot);
    dotColumn->addStretch(2);
    row->addLayout(dotColumn);
    row->addStretch(1);
}

void TabBtnMemberListView::setRedDotVisible(bool visible)
{
    m_redDot->setVisible(visible);
}

void TabBtnMemberListView::setSelected(bool selected)
{
    m_tabButton->setStyleSheet(selected ? kSelectedStyle : kNormalStyle);
    m_selected = selected;
}

void TabBtnMemberListView::setTabText(const QString &text)
{
    m_tabButton->setText(text);
}

void TabBtnMemberListView::slotButtonClicked(bool)
{
    emit sigMemberlistTabClicked(true);
}
