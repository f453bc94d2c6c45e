/*
 * Turns button clicks into page commands for the slide adapter and shows the page the adapter
 * reports back. The two directions are separate: a click only asks the adapter to move, and the
 * timer-driven poll later notices the new page or step, updates the label and emits the signals.
 * The cached page, step and page count are what each poll compares against. setupUi must run once
 * before the bar is of use, since it creates the label and starts the timer.
 */
#include "documents/bars/pagescontrolbar.h"

#include "documents/model/slideadapter.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

namespace {

// The polling period of the page state.
constexpr int pollMs = 55;

QLabel *makeSeparator(QWidget *parent)
{
    auto *separator = new QLabel(parent);
    separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    separator->setFixedSize(1, 16);
    separator->setStyleSheet(QStringLiteral("background-color: rgba(173, 180, 194, 120)"));
    return separator;
}

} // namespace

PagesControlBar::PagesControlBar(const QString &containerID, QWidget *parent)
    : SlideControlBar(containerID, parent)
{
    // Single shot, and started again at the end of each poll, so a slow adapter call delays the
    // next poll instead of letting timeouts pile up behind it.
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(pollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &PagesControlBar::checkPageIndexChanged);
}

void PagesControlBar::showBar()
{
    setVisible(m_pageNum > 0);
}

void PagesControlBar::hideBar()
{
    setVisible(false);
}

void PagesControlBar::setupUi()
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(30);
    setFixedWidth(220);
    // Called from setupUi rather than the constructor, so a subclass's override of this virtual,
    // or of createButton, takes effect.
    initBackground();

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    struct Button
    {
        const char *name;
        const char *icon;
        const char *hoverIcon;
        const char *key;
        void (PagesControlBar::*slot)();
    };
    // The name serves three times: as object name, as key of the tooltip text and, by way of the
    // style sheet, to tell the buttons apart. QT_TR_NOOP only marks the key names for translation;
    // tr(b.key) below looks them up.
    const Button buttons[] = {
        {"toFirstPage", "icon_first_page", "icon_first_page_hover", QT_TR_NOOP("Home"), &PagesControlBar::toFirstPage},
        {"toPreviousPage", "icon_previous_page", "icon_previous_page_hover", QT_TR_NOOP("Left"),
         &PagesControlBar::toPreviousPage},
        {"toNextPage", "icon_next_page", "icon_next_page_hover", QT_TR_NOOP("Right"), &PagesControlBar::toNextPage},
        {"toLastPage", "icon_last_page", "icon_last_page_hover", QT_TR_NOOP("End"), &PagesControlBar::toLastPage},
    };
    QPushButton *made[4] = {};
    for (int i = 0; i < 4; ++i) {
        const Button &b = buttons[i];
        const QString name = QString::fromLatin1(b.name);
        made[i] = createButton(name, QSize(20, 20), QString::fromLatin1(b.icon), QString::fromLatin1(b.hoverIcon),
                               UiResourceManager::instance()->getString(name));
        made[i]->setShortcut(QKeySequence(tr(b.key)));
        connect(made[i], &QPushButton::clicked, this, b.slot);
    }

    // The page label is a button without a click handler. updateSlidePageIndex finds it by the
    // object name "indexPage", so the name must stay the same in both places.
    auto *label = new QPushButton(this);
    label->setObjectName(QStringLiteral("indexPage"));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setFixedHeight(32);
    label->setFixedWidth(72);
    label->setStyleSheet(QStringLiteral("background-color:transparent"));
    label->setFocusPolicy(Qt::NoFocus);

    // The fixed parts take 4 x 20 for buttons, 72 for the label, 2 x 1 for separators and 4 x 10
    // for gaps, 194 of the 220 width. The two stretches share the other 26, 13 on each side.
    layout->addStretch(1);
    layout->addWidget(made[0], 0, Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addWidget(makeSeparator(this), 0, Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addWidget(made[1], 0, Qt::AlignVCenter);
    layout->addSpacing(0);
    layout->addWidget(label, 0, Qt::AlignCenter);
    layout->addSpacing(0);
    layout->addWidget(made[2], 0, Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addWidget(makeSeparator(this), 0, Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addWidget(made[3], 0, Qt::AlignVCenter);
    layout->addStretch(1);

    m_pollTimer.start();
}

void PagesControlBar::initBackground()
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QPushButton *PagesControlBar::createButton(const QString &objectName, const QSize &size, const QString &normalIcon,
                                           const QString &hoverIcon, const QString &toolTip)
{
    auto *button = new QPushButton(this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(size);
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral("QPushButton {image: url(':/icon/images/%1');} "
                                         "QPushButton:hover{image: url(':/icon/images/%2')} "
                                         "QToolTip{background-color:white;color:black;}")
                              .arg(normalIcon, hoverIcon));
    return button;
}

void PagesControlBar::toFirstPage()
{
    // The page turn itself is part of the log statement, so this line can't be dropped as mere
    // logging. The cached page stays untouched here; the next poll picks up the result. The other
    // three commands work the same way.
    if (SlideAdapter *adapter = slideAdapter()) {
        qInfo().noquote() << "PagesControlBar::toFirstPage:" << adapter->gotoFirst();
    }
}

void PagesControlBar::toPreviousPage()
{
    if (SlideAdapter *adapter = slideAdapter()) {
        qInfo().noquote() << "PagesControlBar::toPreviousPage:" << adapter->gotoPrevious();
    }
}

void PagesControlBar::toNextPage()
{
    if (SlideAdapter *adapter = slideAdapter()) {
        qInfo().noquote() << "PagesControlBar::toNextPage:" << adapter->gotoNext();
    }
}

void PagesControlBar::toLastPage()
{
    if (SlideAdapter *adapter = slideAdapter()) {
        qInfo().noquote() << "PagesControlBar::toLastPage:" << adapter->gotoLast();
    }
}

void PagesControlBar::slideOpened(bool successed)
{
    qInfo().noquote() << "PagesControlBar::slideOpened:" << successed;
    // Page 0 is never a first page, so the update to page 1, step 0 below differs from the cache
    // and is announced even if the previous document also stood at page 1. The count must be set
    // before that update, which clamps to it and prints it.
    m_pageIndex = 0;
    m_stepIndex = 0;
    SlideAdapter *adapter = slideAdapter();
    m_pageNum = adapter ? adapter->slidesCount() : 0;
    qInfo().noquote() << "-- page num:" << m_pageNum;
    if (successed && m_pageNum > 0) {
        updateSlidePageIndex(1, 0, true);
        setVisible(true);
    } else {
        setVisible(false);
    }
}

void PagesControlBar::slideWillEnd()
{
    qInfo().noquote() << "PagesControlBar::slideWillEnd";
}

void PagesControlBar::updateSlidePageIndex(int pageIndex, int stepIndex, bool sync)
{
    auto *label = findChild<QPushButton *>(QStringLiteral("indexPage"));
    // With 10 pages, -1 gives 1 and 12 gives 10. The comparison below uses the clamped page, so an
    // adapter that keeps reporting 0 while page 1 is shown causes no repeated signals.
    const int page = pageIndex <= 1 ? 1 : qMin(pageIndex, m_pageNum);
    if (page == m_pageIndex && stepIndex == m_stepIndex) {
        return;
    }
    // Stored before the signals go out, so a listener that reads pageIndex() gets the new page,
    // and one that calls back with the same page and step returns early.
    m_pageIndex = page;
    m_stepIndex = stepIndex;
    if (label) {
        label->setText(m_pageNum != 0 ? QStringLiteral("%1/%2").arg(page).arg(m_pageNum) : QStringLiteral("0"));
    }
    if (sync) {
        emit signal_slidePageFlipped(containerID(), page, stepIndex);
        emit signal_slidePageChange();
    }
}

void PagesControlBar::checkPageIndexChanged()
{
    SlideAdapter *adapter = slideAdapter();
    // A hidden bar normally stops following the document; type 5 is followed even while the bar is
    // hidden.
    if (adapter && (isVisible() || adapter->docType() == 5)) {
        const int page = adapter->currentSlideIndex();
        const int step = adapter->currentSlideStep();
        if (page != m_pageIndex || step != m_stepIndex) {
            updateSlidePageIndex(page, step, true);
        }
    }
    // Catches a document whose page count was still 0 in slideOpened. If the count becomes 12, the
    // bar is shown here, and the next poll finds page 1 against the cached 0 and shows "1/12".
    if (m_pageNum < 1 && adapter && adapter->isOpened() && adapter->docSubType() != 11) {
        m_pageNum = adapter->slidesCount();
        if (m_pageNum > 0) {
            qInfo().noquote() << "PagesControlBar::checkPageIndexChanged: pageNum:" << m_pageNum;
            setVisible(true);
        }
    }
    m_pollTimer.start();
}
