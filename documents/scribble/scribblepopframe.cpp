/*
 * Builds a small tool window with one row or column of checkable buttons, chosen from a fixed
 * table by the kind passed in. A click runs through onClickBtn, which announces the button's
 * object name, reports a changed choice, stores it and hides the window. The stored name decides
 * which button is checked, both when a caller sets it and whenever the window is shown again.
 */
#include "documents/scribble/scribblepopframe.h"

#include "documents/scribble/scribblebutton.h"
#include "report/reportcatalogue.h"
#include "store/profile.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

namespace {

// The name becomes the button's object name and is the item's identity in signals and selection,
// so it must match what callers pass, including case (poptriangleButton). The colour is ARGB and
// is read for ColorKind alone; other kinds leave it 0.
struct Item
{
    const char *name;
    const char *icon;
    QRgb color;
};

// Table order is display order, and the first entry is the initial selection. An unknown kind
// gives an empty list, hence a window without buttons or selection.
QList<Item> itemsOfKind(int kind)
{
    switch (kind) {
    case ScribblePopFrame::LineKind:
        return {{"popLineButton", "icon_scribble_line", 0}, {"popArrowButton", "icon_scribble_arrow", 0}};
    case ScribblePopFrame::ShapeKind:
        return {{"popRectButton", "icon_scribble_rect", 0},
                {"popCircleButton", "icon_scribble_circle", 0},
                {"poptriangleButton", "icon_scribble_triangle", 0}};
    case ScribblePopFrame::ColorKind:
        return {{"popRedButton", "icon_scribble_color", 0xffd20000},
                {"popBlueButton", "icon_scribble_color", 0xff00afe9},
                {"popYellowButton", "icon_scribble_color", 0xffffc600},
                {"popGreenButton", "icon_scribble_color", 0xff00d122},
                {"popBlackButton", "icon_scribble_color", 0xff000000},
                {"popWhiteButton", "icon_scribble_color", 0xffffffff}};
    case ScribblePopFrame::WidthKind:
        return {{"popRudeButton_1", "icon_scribble_rude1", 0},
                {"popRudeButton_2", "icon_scribble_rude2", 0},
                {"popRudeButton_3", "icon_scribble_rude3", 0},
                {"popRudeButton_4", "icon_scribble_rude4", 0}};
    case ScribblePopFrame::TextKind:
        return {{"popTextButton_1", "icon_scribble_text_small", 0},
                {"popTextButton_2", "icon_scribble_text_normal", 0},
                {"popTextButton_3", "icon_scribble_text_large", 0}};
    case ScribblePopFrame::EraserKind:
        return {{"smartEraserButton_1", "icon_scribble_smart_eraser_small", 0},
                {"smartEraserButton_2", "icon_scribble_smart_eraser_middle", 0},
                {"smartEraserButton_3", "icon_scribble_smart_eraser_big", 0}};
    default:
        return {};
    }
}

// Without a profile the layout is vertical. With one, a value other than exactly "vertical", such
// as "horizontal", gives a row.
bool isVerticalLayout()
{
    Profile *profile = Profile::instance();
    return !profile ||
           profile->stringValue(QStringLiteral("ui.scribble.layout"), QStringLiteral("vertical")) ==
               QLatin1String("vertical");
}

} // namespace

ScribblePopFrame::ScribblePopFrame(int kind, QWidget *parent) : QFrame(parent), m_kind(kind)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Qt::Tool makes this a window of its own although it has a parent, which is why event() can
    // receive WindowDeactivate.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (isVerticalLayout()) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(82);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(82);
    }
    m_background.load(QStringLiteral(":/bkg/images/bg_scribbleframe_pop.9.png"), "ScribblePopFrame");
    for (const Item &item : itemsOfKind(kind)) {
        ScribbleButton *button =
            createItem(QLatin1String(item.name), QLatin1String(item.icon), QLatin1String(item.icon));
        if (kind == ColorKind) {
            button->setKind(ScribbleButton::SwatchKind);
            // The colour items share one icon, so the swatch tells them apart. fromRgba keeps the
            // alpha byte: 0xffd20000 is opaque with red 210.
            button->setSwatchColor(QColor::fromRgba(item.color), 18);
        }
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, &ScribblePopFrame::onClickBtn);
    }
    if (!m_items.isEmpty())
        m_selectedName = m_items.first()->objectName();
    // Must follow the loop, since the layout takes its widgets from m_items.
    layoutItems();
}

ScribblePopFrame::~ScribblePopFrame()
{
    // Deleting a button also removes it from this widget's children, so the base destructor does
    // not delete it twice.
    qDeleteAll(m_items);
}

ScribbleButton *ScribblePopFrame::createItem(const QString &objectName, const QString &icon,
                                             const QString &disabledIcon)
{
    auto *button = new ScribbleButton(this);
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(45, 32);
    button->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
    const QString path = QStringLiteral(":/icon/images/%1.png");
    // The icon name fills %1: icon_scribble_line becomes :/icon/images/icon_scribble_line.png.
    button->setIcons(path.arg(icon), path.arg(icon), path.arg(disabledIcon));
    m_items.append(button);
    return button;
}

void ScribblePopFrame::layoutItems()
{
    const bool vertical = isVerticalLayout();
    QBoxLayout *layout = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(this))
                                  : static_cast<QBoxLayout *>(new QHBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addSpacing(15);
    for (ScribbleButton *item : qAsConst(m_items))
        layout->addWidget(item, 0, vertical ? Qt::AlignHCenter : Qt::AlignVCenter);
    layout->addSpacing(15);
}

// Emits no popup signal. A name that matches no item leaves every button unchecked.
void ScribblePopFrame::setSelectedItem(const QString &objectName)
{
    m_selectedName = objectName;
    checkOnly(objectName);
}

// setChecked does not emit clicked, so this cannot re-enter onClickBtn.
void ScribblePopFrame::checkOnly(const QString &objectName)
{
    for (ScribbleButton *item : qAsConst(m_items))
        item->setChecked(item->objectName() == objectName);
}

void ScribblePopFrame::onClickBtn(bool)
{
    auto *button = qobject_cast<ScribbleButton *>(sender());
    if (!button)
        return;
    const QString name = button->objectName();
    // Goes out before m_selectedName changes, so a directly connected slot still finds the old
    // selection here.
    emit signal_popBtnClick(name);
    if (name != m_selectedName) {
        reportUserOperation(QStringLiteral("common"), QStringLiteral("50"), QStringLiteral("scribble"),
                            {{QStringLiteral("btn_name"), name}}, QStringLiteral("scribble_tool_changed"), 0);
    }
    // Needed for a repeated choice too: clicking a checked button unchecks it, and this checks it
    // again.
    setSelectedItem(name);
    hide();
}

bool ScribblePopFrame::event(QEvent *event)
{
    // Hides the popup once another window becomes active, without changing the selection.
    if (event->type() == QEvent::WindowDeactivate) {
        hide();
        return true;
    }
    return QFrame::event(event);
}

void ScribblePopFrame::paintEvent(QPaintEvent *)
{
    m_background.paint(this, "ScribblePopFrame::paintEvent:");
}

void ScribblePopFrame::showEvent(QShowEvent *event)
{
    // An empty name, as with an unknown kind, leaves the check marks untouched.
    if (!m_selectedName.isEmpty())
        checkOnly(m_selectedName);
    QFrame::showEvent(event);
}
