/*
 * Builds one toast bar and keeps it sized to its text and centred over its host. The constructor
 * lays out the row once, either in a child frame or in a window of its own; after that the setters
 * store their value and go through relayout, which does nothing while there is no text. The
 * buttons do not close the bar themselves: they go to the ManualToastAction, whose signals make
 * the toast manager release the bar.
 */
#include "widgets/tipbarbase.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const int kBarHeight = 36;

// Read once per bar, in the constructor, so a bar keeps the form it was built with even if the
// class mode changes later.
bool isLargeClass()
{
    return currentContextClassMode(0) == 3;
}

} // namespace

TipBarBase::TipBarBase(QWidget *host, int y, int horizontalOffset, ManualToastAction *action)
    : QFrame(host)
    , m_host(host)
    , m_y(y)
    , m_horizontalOffset(horizontalOffset)
    , m_action(action)
    , m_topLevel(isLargeClass())
{
    const int unit = m_layoutUnit;
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (m_topLevel) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // The window itself paints no background, so only the rounded frame inside it shows and
        // the corners stay clear. WA_ShowWithoutActivating keeps a new toast from taking the
        // keyboard focus from the window in use.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto *centre = new QFrame(this);
        centre->setObjectName(QStringLiteral("tipCenterFrame"));
        centre->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        centre->setStyleSheet(QStringLiteral("QFrame {background: rgba(58, 69, 81, 178); border-radius: 6px;}"));
        // The row belongs to centre before it gets any widgets, so the labels and buttons created
        // below with this as parent become children of centre when they are added.
        centre->setLayout(row);
        outer->addWidget(centre);
    } else {
        setStyleSheet(QStringLiteral("TipBarBase{border-radius:6px;background-color: rgba(0,0,0,153)}"));
        setLayout(row);
    }

    row->addSpacing(6 * unit);
    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/icon/images/icon_tip_light.png")));
    icon->setFixedSize(36 * unit, 36 * unit);
    icon->setAlignment(Qt::AlignCenter);
    // In the window form the centre frame's QFrame rule also matches the labels, since QLabel
    // derives from QFrame. Without a transparent background of their own they would paint the
    // half-transparent tint a second time.
    icon->setStyleSheet(QStringLiteral("background:transparent;"));
    row->addWidget(icon);
    row->addSpacing(6 * unit);
    m_textLabel = new QLabel(this);
    m_textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_textLabel->setStyleSheet(QStringLiteral("color:white;font-size:14px; background:transparent;"));
    // Toasts carry members' names; a name that looks like markup is shown as
    // its literal text, never rendered.
    m_textLabel->setTextFormat(Qt::PlainText);
    QFont font = m_textLabel->font();
    // Whole-pixel glyph advances, so the measured width matches the drawn text.
    font.setHintingPreference(QFont::PreferFullHinting);
    m_textLabel->setFont(font);
    row->addWidget(m_textLabel);

    if (action) {
        row->addStretch();
        if (!action->actionText().isEmpty()) {
            auto *actionButton = new QPushButton(action->actionText(), this);
            actionButton->setFixedSize(60 * unit, 26 * unit);
            actionButton->setStyleSheet(QStringLiteral(
                "QPushButton {                                         border: none;                                "
                "         border-radius: 12px;                                         background-color: #5fa2ee;  "
                "                                       font-size: 12px;                                         "
                "color: white;                                     } QPushButton:hover {background-color: #84beff;}"));
            row->addWidget(actionButton, 0, Qt::AlignVCenter);
            connect(actionButton, &QPushButton::clicked, this, &TipBarBase::onDoAction);
            row->addSpacing(6 * unit);
        }
        auto *closeButton = new QPushButton(this);
        closeButton->setFixedSize(26 * unit, 26 * unit);
        closeButton->setStyleSheet(QStringLiteral(
            "QPushButton{border:none; background: transparent;image: url(':/icon/images/icon_close_toast_tip.png')}"));
        row->addWidget(closeButton, 0, Qt::AlignVCenter);
        connect(closeButton, &QPushButton::clicked, this, &TipBarBase::onClose);
        row->addSpacing(12 * unit);
    }
    hide();
}

void TipBarBase::setTipText(const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    m_rawText = text;
    // An unknown key gives an empty string, and then the text itself is shown. The raw text is
    // kept beside the shown one because the manager passes it in again on a refresh and compares
    // it in isTipShowing.
    const QString tableText = UiResourceManager::instance()->getString(text);
    m_displayText = tableText.isEmpty() ? text : tableText;
    m_textLabel->setText(m_displayText);
    relayout();
}

void TipBarBase::setPosY(int y)
{
    m_y = y;
    relayout();
}

void TipBarBase::setHorizontalOffset(int offset)
{
    m_horizontalOffset = offset;
    relayout();
}

void TipBarBase::clear()
{
    hide();
    m_rawText.clear();
    // With the shown text empty, relayout returns at once, so a late change of position has no
    // effect on a cleared bar.
    m_displayText.clear();
    m_textLabel->clear();
    m_y = 0;
}

void TipBarBase::relayout()
{
    if (m_displayText.isEmpty()) {
        return;
    }
    const int unit = m_layoutUnit;
    // The label's font comes from its style sheet, which a widget takes on
    // only when it is first polished, on its first show: measured before,
    // the text would be measured in the application's font.
    m_textLabel->ensurePolished();
    // The icon and its gaps take 48 of the 80 pixels, the rest is spare room. An action adds 38
    // for the close button and its gap, and a caption 66 for the action button and its gap, so
    // these sums must follow the constructor's layout. A text 300 pixels wide with both buttons
    // gives 380 + 38 + 66 = 484; one of 100 without an action gives the minimum of 200.
    int width = qMax(m_textLabel->fontMetrics().horizontalAdvance(m_displayText) + 80 * unit, 200 * unit);
    if (m_action) {
        width += (12 + 26) * unit;
        if (!m_action->actionText().isEmpty()) {
            width += 66 * unit;
        }
    }
    resize(width, kBarHeight * unit);
    if (!m_host) {
        return;
    }
    // A bar 400 wide over a host 1000 wide with offset 20 starts at 300 + 20 = 320. A bar wider
    // than its host gets a negative start and overhangs both sides evenly.
    const int x = (m_host->width() - width) / 2 + m_horizontalOffset;
    if (m_topLevel) {
        // A window is moved in global coordinates, a child in those of its host, so only the
        // window form needs the conversion.
        move(m_host->mapToGlobal(QPoint(x, m_y)));
    } else {
        move(x, m_y);
    }
}

void TipBarBase::onDoAction()
{
    if (m_action) {
        emit m_action->signal_doAction(m_action);
    }
}

// Closing goes through the action and not straight to the bar, so that the action's shown mark is
// cleared and it can get a toast again.
void TipBarBase::onClose()
{
    if (m_action) {
        m_action->close();
    }
}
