/*
 * Runs the whiteboard's tool bar: it builds the buttons from a table, lays out those the profile
 * lists, and turns clicks into draw modes and settings on the room or commands on the current
 * document's context. Clicks, shortcuts and programmatic clicks all meet in handleButton; choices
 * in the side pop-ups meet in onClickpopBtn. The room has to be set before
 * scribbleContextIdChanged, which looks the context up in it. After setup or reset, a recovery
 * step applies the default colour and tool, started by the first show for students and by the hub
 * for teachers.
 */
#include "documents/scribble/scribbleframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "documents/scribble/scribblebutton.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribblepopframe.h"
#include "documents/scribble/scribbleroom.h"
#include "preview/insertimagepopupmenu.h"
#include "report/reportcatalogue.h"
#include "store/profile.h"
#include "store/serializationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

namespace {

// The name serves as the button's object name, by which handleButton and the profile entries find
// it. A marker does not imply a panel kind: the image and colour tools have only the marker.
struct ToolButton
{
    const char *name;
    const char *icon;
    const char *disabledIcon;
    const char *tooltipKey;
    bool checkable;
    bool panel;
    bool marker;
};

// In creation order.
const ToolButton kToolButtons[] = {
    {"docButton", "icon_scribble_doc", "icon_scribble_doc", "scribble_frame_tooltip_doc", true, false, false},
    {"selectButton", "icon_scribble_select", "icon_scribble_select", "scribble_frame_tooltip_select", true, false,
     false},
    {"laserButton", "icon_scribble_laser_pen", "icon_scribble_laser_pen", "scribble_frame_tooltip_laser", true, false,
     false},
    {"penButton", "icon_scribble_pen", "icon_scribble_pen", "scribble_frame_tooltip_pen", true, false, false},
    {"lineButton", "icon_scribble_line", "icon_scribble_line", "scribble_frame_tooltip_line", true, true, true},
    {"shapeButton", "icon_scribble_rect", "icon_scribble_rect", "scribble_frame_tooltip_shape", true, true, true},
    {"imageButton", "icon_scribble_image", "icon_scribble_image", "scribble_frame_tooltip_image", true, false, true},
    {"textButton", "icon_scribble_text", "icon_scribble_text", "scribble_frame_tooltip_text", true, true, true},
    {"colorButton", "icon_scribble_color", "icon_scribble_color", "scribble_frame_tooltip_color", true, false, true},
    {"rudeButton", "icon_scribble_rude", "icon_scribble_rude", "scribble_frame_tooltip_rude", true, true, true},
    {"smartEraserButton", "icon_scribble_smart_Eraser", "icon_scribble_smart_Eraser", "scribble_frame_smart_eraser",
     true, true, true},
    {"clearButton", "icon_scribble_clear", "icon_scribble_clear", "scribble_frame_tooltip_clear", false, false, false},
    {"undoButton", "icon_scribble_revocation", "icon_scribble_revocation_disable", "scribble_frame_tooltip_undo", false,
     false, false},
    {"redoButton", "icon_scribble_disrevocation", "icon_scribble_disrevocation_disable",
     "scribble_frame_tooltip_redo", false, false, false},
};

// Equal to the "red" row of kColors, so that popupItemForColor can find its item.
constexpr QRgb kDefaultSwatch = 0xffd20000;

// Links the profile's colour name, the pop-up item's object name and the ARGB value; lookups
// compare the whole value, alpha included.
struct NamedColor
{
    const char *name;
    const char *item;
    QRgb value;
};

const NamedColor kColors[] = {
    {"red", "popRedButton", 0xffd20000},       {"blue", "popBlueButton", 0xff00afe9},
    {"yellow", "popYellowButton", 0xffffc600}, {"green", "popGreenButton", 0xff00d122},
    {"white", "popWhiteButton", 0xffffffff},   {"black", "popBlackButton", 0xff000000},
};

// What choosing a pop-up item does. A zero leaves that setting as it is and a null button changes
// no tool icon, so a pen width row does not touch the draw mode.
struct PopItem
{
    const char *name;
    const char *button;
    const char *icon;
    int drawMode;
    int fontSize;
    int penWidth;
    int eraserSize;
};

const PopItem kPopItems[] = {
    {"popLineButton", "lineButton", "icon_scribble_line", 4, 0, 0, 0},
    {"popArrowButton", "lineButton", "icon_scribble_arrow", 5, 0, 0, 0},
    {"popRectButton", "shapeButton", "icon_scribble_rect", 6, 0, 0, 0},
    {"poptriangleButton", "shapeButton", "icon_scribble_triangle", 7, 0, 0, 0},
    {"popCircleButton", "shapeButton", "icon_scribble_circle", 8, 0, 0, 0},
    {"popRudeButton_1", nullptr, nullptr, 0, 0, 3, 0},
    {"popRudeButton_2", nullptr, nullptr, 0, 0, 6, 0},
    {"popRudeButton_3", nullptr, nullptr, 0, 0, 9, 0},
    {"popRudeButton_4", nullptr, nullptr, 0, 0, 12, 0},
    {"popTextButton_1", "textButton", "icon_scribble_text_small", 10, 15, 0, 0},
    {"popTextButton_2", "textButton", "icon_scribble_text_normal", 10, 24, 0, 0},
    {"popTextButton_3", "textButton", "icon_scribble_text_large", 10, 30, 0, 0},
    {"smartEraserButton_1", nullptr, nullptr, 11, 0, 0, 3},
    {"smartEraserButton_2", nullptr, nullptr, 11, 0, 0, 6},
    {"smartEraserButton_3", nullptr, nullptr, 11, 0, 0, 9},
};

QString iconPath(const QString &icon)
{
    return QStringLiteral(":/icon/images/%1.png").arg(icon);
}

// Without a profile object the default is returned, so callers need no check of their own.
QString profileValue(const char *key, const char *defaultValue)
{
    Profile *profile = Profile::instance();
    const QString fallback = QLatin1String(defaultValue);
    return profile ? profile->stringValue(QLatin1String(key), fallback) : fallback;
}

} // namespace

ScribbleFrame::ScribbleFrame(QWidget *parent) : QFrame(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_DeleteOnClose);
    // A Tool window is not hidden and shown along with its parent, so eventFilter follows the
    // parent's Hide and Show events.
    if (parent) {
        parent->installEventFilter(this);
    }

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The 8 pixels taken here are given back inside the content frame, so the frame's left edge
    // moves out while the buttons stay in place.
    outer->addSpacing(-8);
    m_contentFrame = new QFrame(this);
    m_contentFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outer->addWidget(m_contentFrame);
    auto *content = new QHBoxLayout(m_contentFrame);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addSpacing(8);
    m_buttonFrame = new QFrame(m_contentFrame);
    m_buttonFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_buttonFrame->setStyleSheet(QStringLiteral("QFrame {background:transparent;} QToolTip { background: white; "
                                                "border: none;}"));
    content->addWidget(m_buttonFrame);
    m_contentFrame->setStyleSheet(QStringLiteral("QFrame {background: rgba(58, 69, 81, 178); border-radius: 8px;}"));

    MainWindowBase *mainWindow = MainWindowBase::instance();
    // The main window has a screen of its own only once its native window exists; until then the
    // primary screen decides.
    QScreen *screen = mainWindow && mainWindow->windowHandle() ? mainWindow->windowHandle()->screen()
                                                               : QGuiApplication::primaryScreen();
    // A screen 720 high counts as small and one of 721 does not. This is settled once, before the
    // buttons are made, and is not followed when the window moves to another screen.
    m_smallScreen = screen && screen->geometry().height() <= 720;

    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Delete")), this);
    // This shortcut works only while its own window is active. The hub's delete signal, connected
    // in setup, leads to the same slot from elsewhere.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &ScribbleFrame::onDeleteSelected);
    // The frame watches itself so that a Close event can be caught before its own handler sees it.
    installEventFilter(this);
}

ScribbleFrame::~ScribbleFrame()
{
    if (m_fileDialog)
        m_fileDialog->reject();
    // The pop-ups are children of this frame; deleting them here takes them off its child list, so
    // QWidget does not delete them again.
    delete m_linePopup;
    delete m_shapePopup;
    delete m_colorPopup;
    delete m_widthPopup;
    delete m_textPopup;
    delete m_eraserPopup;
}

// Asked afresh at each use, so the answer follows the current user. No context or no user counts
// as not being a teacher.
bool ScribbleFrame::isTeacher() const
{
    ClientContext *context = ClientContext::instance();
    User *user = context ? context->currentUser() : nullptr;
    return user && user->isTeacher();
}

void ScribbleFrame::createButtons()
{
    const bool teacher = isTeacher();
    UiResourceManager *strings = UiResourceManager::instance();
    for (const ToolButton &tool : kToolButtons) {
        const QString name = QLatin1String(tool.name);
        // Others get no clear button at all; a "clear" entry in their profile then finds nothing
        // in setup and is passed over.
        if (name == QLatin1String("clearButton") && !teacher)
            continue;
        ScribbleButton *button = createButton(name, QLatin1String(tool.icon), QLatin1String(tool.disabledIcon),
                                              QLatin1String(tool.tooltipKey));
        button->setToolTip(strings->getString(QLatin1String(tool.tooltipKey)));
        button->setCheckable(tool.checkable);
        button->setKind(tool.panel ? ScribbleButton::PanelKind : ScribbleButton::PlainKind);
        button->setHasMarker(tool.marker);
        // Replaces the plain kind from the table, so the button paints a colour disc instead of
        // its icon.
        if (name == QLatin1String("colorButton")) {
            button->setKind(ScribbleButton::SwatchKind);
            button->setSwatchColor(QColor::fromRgba(kDefaultSwatch), 18);
        }
        if (name == QLatin1String("penButton"))
            button->setEnabled(true);
        // They stay off until the current context reports that there is something to undo or redo.
        if (name == QLatin1String("undoButton") || name == QLatin1String("redoButton"))
            button->setEnabled(false);
        button->setSmallScreen(m_smallScreen);
    }
    // All buttons share one slot, which learns from sender() which of them was clicked.
    for (ScribbleButton *button : qAsConst(m_buttons))
        connect(button, &QPushButton::clicked, this, &ScribbleFrame::onClickBtn);
}

ScribbleButton *ScribbleFrame::createButton(const QString &objectName, const QString &icon,
                                            const QString &disabledIcon, const QString &)
{
    auto *button = new ScribbleButton(m_buttonFrame);
    // A click on a tool then does not take the keyboard focus from another widget.
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(objectName);
    if (m_smallScreen)
        button->setFixedSize(40, 33);
    else
        button->setFixedSize(45, 37);
    button->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
    button->setIcons(iconPath(icon), iconPath(icon), iconPath(disabledIcon));
    // The list, not the layout, keeps track of the buttons, so they last through a new setup.
    m_buttons.append(button);
    return button;
}

// The flag is the bar's direction, not the line's: a vertical bar gets a flat line of 26 by 1. The
// object name lets setup find the separators again.
QWidget *ScribbleFrame::createSeparator(bool vertical)
{
    auto *separator = new QWidget(m_buttonFrame);
    separator->setObjectName(QStringLiteral("scribbleSeparator"));
    if (vertical)
        separator->setFixedSize(26, 1);
    else
        separator->setFixedSize(1, 26);
    separator->setStyleSheet(QStringLiteral("background-color:#C4CBD5;"));
    return separator;
}

// May be called again, for example after the profile has changed: the buttons are made on the
// first call only, while the layout and separators are built anew each time.
void ScribbleFrame::setup()
{
    if (QLayout *old = m_buttonFrame->layout()) {
        // Separators of the old layout go with it.
        for (QWidget *separator : m_buttonFrame->findChildren<QWidget *>(QStringLiteral("scribbleSeparator")))
            separator->deleteLater();
        // A widget takes no second layout, so the old one has to go first. Deleting a layout does
        // not delete the buttons in it.
        delete old;
    } else {
        createButtons();
    }
    m_recoverPending = true;
    // Everything is hidden first, and only the tools the profile lists come back. A hidden tool
    // still exists and can be clicked by code.
    for (ScribbleButton *button : qAsConst(m_buttons))
        button->hide();

    Profile *profile = Profile::instance();
    const QStringList entries = profile ? profile->stringList(QStringLiteral("ui.scribble.buttons")) : QStringList();
    m_vertical = profileValue("ui.scribble.layout", "vertical") == QLatin1String("vertical");
    QBoxLayout *layout = nullptr;
    if (m_vertical) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(54);
        layout = new QVBoxLayout(m_buttonFrame);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(54);
        layout = new QHBoxLayout(m_buttonFrame);
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const Qt::Alignment across = m_vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    layout->addSpacing(5);
    // An entry "pen" looks for "penButton" and "|" adds a separator; the list's order is the order
    // on the bar. Unknown names are skipped, and an empty list leaves an empty bar.
    for (const QString &entry : entries) {
        if (entry == QLatin1String("|")) {
            layout->addWidget(createSeparator(m_vertical), 0, across);
            continue;
        }
        if (ScribbleButton *tool = button(entry + QLatin1String("Button"))) {
            tool->show();
            layout->addWidget(tool, 0, across);
        }
    }
    layout->addSpacing(5);

    NotificationCenter *hub = NotificationCenter::instance();
    if (isTeacher()) {
        // Unique connections keep a second setup from running the slots twice per signal.
        connect(hub, &NotificationCenter::signal_enable_user_operate, this, &ScribbleFrame::enableUserOperate,
                Qt::UniqueConnection);
        // A teacher's bar stays disabled until the stored strokes are recovered; enableUserOperate
        // can open it later.
        enable(serializationCenter::instance()->isRecoverFinished());
    }
    connect(hub, &NotificationCenter::signal_enableScribbleFrame, this, &ScribbleFrame::enable, Qt::UniqueConnection);
    connect(hub, &NotificationCenter::signal_DeleteKeyClicked, this, &ScribbleFrame::onDeleteSelected,
            Qt::UniqueConnection);
    connect(hub, &NotificationCenter::signal_scribbleInsertRemoteImage, this,
            &ScribbleFrame::onInsertImageWithRemoteSource, Qt::UniqueConnection);
}

// Puts the bar's own display back to its defaults. The room's colour and pen width are not touched
// here; the colour is set again by the next recovery.
void ScribbleFrame::reset()
{
    if (ScribbleButton *color = button(QStringLiteral("colorButton"))) {
        color->setSwatchColor(QColor::fromRgba(kDefaultSwatch), 18);
        color->update();
    }
    if (m_widthPopup)
        m_widthPopup->setSelectedItem(QStringLiteral("popRudeButton_1"));
    hidePopups();
    // Lets onFirstCall run the recovery again on the next show.
    m_recoverPending = true;
    // Without this, onRecoverCall would keep the earlier colour.
    m_colorAssigned = false;
    m_teacherColorApplied = false;
}

void ScribbleFrame::setScribbleRoom(ScribbleRoom *room)
{
    m_room = room;
}

ScribbleRoom *ScribbleFrame::fetchRoom()
{
    return m_room;
}

// Finds a tool by object name, or gives null. Callers have to check, as the clear button exists
// for teachers only.
ScribbleButton *ScribbleFrame::button(const QString &objectName) const
{
    for (ScribbleButton *candidate : m_buttons) {
        if (candidate->objectName() == objectName)
            return candidate;
    }
    return nullptr;
}

ScribblePopFrame *ScribbleFrame::popup(int kind) const
{
    switch (kind) {
    case ScribblePopFrame::LineKind:
        return m_linePopup;
    case ScribblePopFrame::ShapeKind:
        return m_shapePopup;
    case ScribblePopFrame::ColorKind:
        return m_colorPopup;
    case ScribblePopFrame::WidthKind:
        return m_widthPopup;
    case ScribblePopFrame::TextKind:
        return m_textPopup;
    case ScribblePopFrame::EraserKind:
        return m_eraserPopup;
    default:
        return nullptr;
    }
}

// An unknown name gives black.
QRgb ScribbleFrame::colorForName(const QString &name)
{
    for (const NamedColor &color : kColors) {
        if (name == QLatin1String(color.name))
            return color.value;
    }
    return 0xff000000;
}

// The way back from a value to its pop-up item: 0xff00afe9 gives "popBlueButton". A colour outside
// the table selects the white item, unlike colorForName, which falls back to black.
QString ScribbleFrame::popupItemForColor(QRgb value)
{
    for (const NamedColor &color : kColors) {
        if (value == color.value)
            return QLatin1String(color.item);
    }
    return QStringLiteral("popWhiteButton");
}

void ScribbleFrame::hidePopups()
{
    for (ScribblePopFrame *popup : {m_linePopup, m_shapePopup, m_colorPopup, m_widthPopup, m_textPopup, m_eraserPopup})
        if (popup)
            popup->hide();
}

// Takes the member by reference, so the pop-up is made on first use, stored in place and connected
// exactly once.
ScribblePopFrame *ScribbleFrame::ensurePopup(ScribblePopFrame *&popup, int kind)
{
    if (!popup) {
        popup = new ScribblePopFrame(kind, this);
        connect(popup, &ScribblePopFrame::signal_popBtnClick, this, &ScribbleFrame::onClickpopBtn);
    }
    return popup;
}

void ScribbleFrame::enable(bool b)
{
    setEnabled(b);
}

void ScribbleFrame::enableUserOperate(bool enabled)
{
    enable(enabled);
    // Recovery waits 200 ms and works even if the bar is disabled again meanwhile, because
    // clickButton enables it for the click.
    if (enabled)
        QTimer::singleShot(200, this, &ScribbleFrame::onRecoverCall);
}

void ScribbleFrame::onClickBtn(bool)
{
    // sender() is only valid inside a slot run by a signal, so the work sits in handleButton,
    // which the shortcuts call directly.
    handleButton(qobject_cast<ScribbleButton *>(sender()));
}

// The common path of every tool: close open pop-ups, switch between document and drawing mode, fix
// the checked states, then act on the tool's name. The signal goes out before the tool takes
// effect.
void ScribbleFrame::handleButton(ScribbleButton *tool)
{
    if (!tool)
        return;
    hidePopups();
    ScribbleRoom *room = fetchRoom();
    const QString name = tool->objectName();
    const bool isDoc = name == QLatin1String("docButton");
    // The signal goes out only on a real change: going from pen to line sends nothing, while going
    // from document to pen sends true.
    if (isDoc && m_scribbleMode) {
        m_scribbleMode = false;
        emit signal_switchScribbleMode(false);
    } else if (!isDoc && !m_scribbleMode) {
        m_scribbleMode = true;
        emit signal_switchScribbleMode(true);
    }
    // An exclusive group kept by hand. The tool itself is set as well, because a click on a
    // checked button would have unchecked it and a shortcut does not check it at all.
    if (tool->isCheckable()) {
        for (ScribbleButton *other : qAsConst(m_buttons))
            other->setChecked(other == tool);
    } else {
        // Clear, undo and redo leave the current tool checked. If that was the document tool, the
        // check moves to select, because the step above has just left document mode.
        ScribbleButton *doc = button(QStringLiteral("docButton"));
        if (doc && doc->isChecked()) {
            doc->setChecked(false);
            if (ScribbleButton *select = button(QStringLiteral("selectButton")))
                select->setChecked(true);
        }
    }

    // Applies the pop-up's selected item on every click, so the tool resumes with its last choice,
    // and then shows the pop-up. Only on the first use is firstMode set before that; it stands if
    // the selected item has no row in the table.
    auto applyPanel = [&](ScribblePopFrame *&popup, int kind, int firstMode) {
        const bool created = !popup;
        ensurePopup(popup, kind);
        if (created && firstMode && room)
            room->setDrawMode(firstMode);
        onClickpopBtn(popup->selectedItem());
        showPopFrame(tool, popup);
    };

    if (name == QLatin1String("selectButton")) {
        if (room)
            room->setDrawMode(1);
    } else if (name == QLatin1String("laserButton")) {
        if (room)
            room->setDrawMode(3);
    } else if (name == QLatin1String("penButton")) {
        if (room)
            room->setDrawMode(2);
    } else if (name == QLatin1String("lineButton")) {
        applyPanel(m_linePopup, ScribblePopFrame::LineKind, 0);
    } else if (name == QLatin1String("shapeButton")) {
        applyPanel(m_shapePopup, ScribblePopFrame::ShapeKind, 6);
    } else if (name == QLatin1String("imageButton")) {
        // The timer lets this click finish before the menu opens.
        if (m_context)
            QTimer::singleShot(1, this, &ScribbleFrame::onPopInsertImageMenu);
    } else if (name == QLatin1String("colorButton")) {
        // Colour and pen width only open their pop-ups; the draw mode stays as it was until an
        // item is chosen.
        showPopFrame(tool, ensurePopup(m_colorPopup, ScribblePopFrame::ColorKind));
    } else if (name == QLatin1String("rudeButton")) {
        showPopFrame(tool, ensurePopup(m_widthPopup, ScribblePopFrame::WidthKind));
    } else if (name == QLatin1String("smartEraserButton")) {
        applyPanel(m_eraserPopup, ScribblePopFrame::EraserKind, 0);
    } else if (name == QLatin1String("textButton")) {
        applyPanel(m_textPopup, ScribblePopFrame::TextKind, 0);
    } else if (name == QLatin1String("clearButton")) {
        // The command numbers have to match those used elsewhere in this class: 4 and 5 are also
        // what scribbleContextIdChanged asks canDo about.
        if (m_context)
            m_context->doCommand(3);
    } else if (name == QLatin1String("undoButton")) {
        if (m_context)
            m_context->doCommand(5);
    } else if (name == QLatin1String("redoButton")) {
        if (m_context)
            m_context->doCommand(4);
    }
    reportUserOperation(QStringLiteral("common"), QStringLiteral("50"), QStringLiteral("scribble"),
                        {{QStringLiteral("btn_name"), name}}, QStringLiteral("scribble_tool_changed:") + name, 0);
}

// One picture serves every state, so the tool shows the last choice: "popArrowButton" puts the
// arrow on the line button.
void ScribbleFrame::updateButtonIcons(const QString &objectName, const QString &icon)
{
    if (ScribbleButton *tool = button(objectName)) {
        tool->setIcons(iconPath(icon), iconPath(icon), iconPath(icon));
        tool->update();
    }
}

// Looks the item up among the colours first, then in kPopItems. "smartEraserButton_2" sets mode 11
// and size 6, while "popRudeButton_3" sets only the pen width 9. An unknown name changes nothing.
void ScribbleFrame::onClickpopBtn(QString objectname)
{
    ScribbleRoom *room = fetchRoom();
    for (const NamedColor &color : kColors) {
        if (objectname == QLatin1String(color.item)) {
            if (ScribbleButton *swatch = button(QStringLiteral("colorButton"))) {
                swatch->setSwatchColor(QColor::fromRgba(color.value), 18);
                swatch->update();
            }
            if (room)
                room->setColor(QColor::fromRgba(color.value));
            return;
        }
    }
    for (const PopItem &item : kPopItems) {
        if (objectname != QLatin1String(item.name))
            continue;
        // The icon changes even without a room; the settings below need one.
        if (item.button)
            updateButtonIcons(QLatin1String(item.button), QLatin1String(item.icon));
        if (!room)
            return;
        if (item.drawMode)
            room->setDrawMode(item.drawMode);
        if (item.fontSize)
            room->setFontSize(item.fontSize);
        if (item.penWidth)
            room->setPenWidth(item.penWidth);
        if (item.eraserSize)
            room->setEraserSize(item.eraserSize);
        return;
    }
}

void ScribbleFrame::showPopFrame(ScribbleButton *btn, ScribblePopFrame *frame)
{
    if (!btn || !frame)
        return;
    // Pop-ups are placed in screen coordinates. A button of 45 by 37 at (100, 200) puts the pop-up
    // at (141, 192) beside a vertical bar, or at (92, 236) below a horizontal one.
    const QPoint origin = mapToGlobal(btn->mapTo(this, QPoint(0, 0)));
    if (m_vertical)
        frame->move(origin.x() + btn->width() - 4, origin.y() - 8);
    else
        frame->move(origin.x() - 8, origin.y() + btn->height() - 1);
    frame->show();
}

// Keeps the swatch, the pop-up's selection and the room's colour in step. The pop-up is created if
// need be but not shown.
void ScribbleFrame::setPenColor(QRgb color)
{
    if (ScribbleButton *swatch = button(QStringLiteral("colorButton"))) {
        swatch->setSwatchColor(QColor::fromRgba(color), 18);
        swatch->update();
    }
    ensurePopup(m_colorPopup, ScribblePopFrame::ColorKind)->setSelectedItem(popupItemForColor(color));
    if (ScribbleRoom *room = fetchRoom())
        room->setColor(QColor::fromRgba(color));
    // Marks the colour as chosen, so a later onRecoverCall does not put the default over it.
    m_colorAssigned = true;
}

// Moves the bar to another document's context. Without a room or a matching context the pointer is
// null, undo and redo go off, and the tools that need a context do nothing.
void ScribbleFrame::scribbleContextIdChanged(QString contextid)
{
    ScribbleRoom *room = fetchRoom();
    if (m_context)
        disconnect(m_context, nullptr, this, nullptr);
    m_context = room ? room->contextByDocId(contextid) : nullptr;
    ScribbleButton *redo = button(QStringLiteral("redoButton"));
    ScribbleButton *undo = button(QStringLiteral("undoButton"));
    // The signals only report later changes, so the present state has to be asked for here. An
    // area not yet created answers false.
    if (redo)
        redo->setEnabled(m_context && m_context->canDo(4));
    if (undo)
        undo->setEnabled(m_context && m_context->canDo(5));
    if (!m_context)
        return;
    if (redo)
        connect(m_context, &ScribbleContext::signals_RedoStateChanged, redo, &QWidget::setEnabled);
    if (undo)
        connect(m_context, &ScribbleContext::signals_UndoStateChanged, undo, &QWidget::setEnabled);
    connect(m_context, &ScribbleContext::signals_EnterTextEdit, this, &ScribbleFrame::onRoomEnteredTextEdit);
}

// Text editing was started by the engine and not by a click, so the bar takes its state from the
// room instead of setting it.
void ScribbleFrame::onRoomEnteredTextEdit()
{
    hidePopups();
    ScribbleButton *text = button(QStringLiteral("textButton"));
    // setChecked does not emit clicked, so handleButton does not run and the draw mode is left
    // alone.
    for (ScribbleButton *other : qAsConst(m_buttons))
        other->setChecked(other == text);
    ScribbleRoom *room = fetchRoom();
    const QColor color = room ? room->color() : QColor();
    if (ScribbleButton *swatch = button(QStringLiteral("colorButton"))) {
        swatch->setSwatchColor(color, 18);
        swatch->repaint();
    }
    ensurePopup(m_colorPopup, ScribblePopFrame::ColorKind)->setSelectedItem(popupItemForColor(color.rgba()));
    ensurePopup(m_textPopup, ScribblePopFrame::TextKind);
    const int size = room ? room->fontSize() : 0;
    // The large item stands for every size but 15 and 24, so also for 30 and for the 0 used
    // without a room.
    QString item = QStringLiteral("popTextButton_3");
    QString icon = QStringLiteral("icon_scribble_text_large");
    if (size == 15) {
        item = QStringLiteral("popTextButton_1");
        icon = QStringLiteral("icon_scribble_text_small");
    } else if (size == 24) {
        item = QStringLiteral("popTextButton_2");
        icon = QStringLiteral("icon_scribble_text_normal");
    }
    updateButtonIcons(QStringLiteral("textButton"), icon);
    m_textPopup->setSelectedItem(item);
}

// Clicks a tool from code, with the full effect of a user's click through onClickBtn.
void ScribbleFrame::clickButton(ScribbleButton *tool)
{
    if (!tool)
        return;
    // A click on a disabled tool bar still applies the tool.
    const bool wasEnabled = isEnabled();
    // click() does nothing on a disabled button, and a button counts as disabled while its bar is.
    if (!wasEnabled)
        setEnabled(true);
    // The slot runs inside this call, so the tool has been applied before the bar is disabled
    // again.
    tool->click();
    if (!wasEnabled)
        setEnabled(false);
}

void ScribbleFrame::onFirstCall()
{
    // The first show after setup or reset applies the defaults; later shows only bring the
    // document tool back if the bar was in document mode.
    if (m_recoverPending) {
        onRecoverCall();
        m_recoverPending = false;
        return;
    }
    if (!m_scribbleMode) {
        // Pretends to be drawing, so that handleButton sees a change and sends the document mode
        // signal again.
        m_scribbleMode = true;
        clickButton(button(QStringLiteral("docButton")));
    }
}

void ScribbleFrame::onRecoverCall()
{
    // A colour set through setPenColor wins over the profile. With no entry at all, "red" gives
    // 0xffd20000.
    if (!m_colorAssigned)
        setPenColor(colorForName(profileValue("ui.scribble.defaultColor", "red")));
    // The tool bar's own default; the teacher board reads the same key with
    // "document" as its default.
    if (profileValue("ui.scribble.defaultMode", "scribble") == QLatin1String("document"))
        clickButton(button(QStringLiteral("docButton")));
    else
        clickButton(button(QStringLiteral("penButton")));
    update();
}

void ScribbleFrame::onPopInsertImageMenu()
{
    ClientContext *context = ClientContext::instance();
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!entry)
        return;
    // An experience lesson skips the menu and goes straight to the file dialog.
    if (entry->isExperienceLesson()) {
        onInsertImage();
        return;
    }
    // The menu is built once and belongs to the main window, not to this frame.
    if (!m_insertMenu) {
        m_insertMenu = new InsertImagePopupMenu(MainWindowBase::instance());
        m_insertMenu->setFixedSize(126, 106);
        m_insertMenu->setupPopup();
        // Queued, so the file dialog's own event loop starts only after the menu's signal has
        // returned.
        connect(m_insertMenu, &InsertImagePopupMenu::signal_scribbleLocalInsertImage, this,
                &ScribbleFrame::onInsertImage, Qt::QueuedConnection);
        connect(m_insertMenu, &InsertImagePopupMenu::signal_scribbleScanInsertImage, this,
                &ScribbleFrame::onScanInsertImage, Qt::QueuedConnection);
    }
    m_insertMenu->showPopUp(button(QStringLiteral("imageButton")), 2, -4, 28);
}

void ScribbleFrame::onInsertImage()
{
    if (!m_context)
        return;
    qInfo("ScribbleFrame::onInsertImage");
    ClientContext *context = ClientContext::instance();
    // A remembered folder that no longer exists is treated like none.
    QString startFolder = context ? context->localData(QStringLiteral("lastImageDirectory")) : QString();
    // The user's home folder stands for the design's drive root.
    if (startFolder.isEmpty() || !QFileInfo(startFolder).isDir())
        startFolder = QDir::homePath();
    UiResourceManager *strings = UiResourceManager::instance();
    auto *dialog = new QFileDialog(nullptr, strings->getString(QStringLiteral("openImage")), startFolder,
                                   QStringLiteral("Images (*.png *.jpg)"));
    // Kept in a member so that setVisible can reject the dialog while exec() below is still
    // running.
    m_fileDialog = dialog;
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (context && context->language() == QLatin1String("ch")) {
        dialog->setLabelText(QFileDialog::LookIn, strings->getString(QStringLiteral("lookIn")));
        dialog->setLabelText(QFileDialog::FileName, strings->getString(QStringLiteral("fileName")));
        dialog->setLabelText(QFileDialog::FileType, strings->getString(QStringLiteral("fileType")));
        dialog->setLabelText(QFileDialog::Accept, strings->getString(QStringLiteral("open")));
        dialog->setLabelText(QFileDialog::Reject, strings->getString(QStringLiteral("cancel")));
    }
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (mainWindow)
        mainWindow->setModalDialog(dialog);
    QString path;
    // The path has to be copied out before the dialog is deleted. After a cancel it stays empty
    // and the method ends below.
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    if (mainWindow)
        mainWindow->setModalDialog(nullptr);
    delete dialog;
    m_fileDialog = nullptr;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    // Local data is saved only when the folder differs from the one the dialog started in.
    if (context && folder != startFolder) {
        context->setLocalData(QStringLiteral("lastImageDirectory"), folder);
        context->saveLocalData();
    }
    // animateClick returns at once; the click that selects the tool follows from the event loop
    // about 10 ms later.
    if (ScribbleButton *select = button(QStringLiteral("selectButton")))
        select->animateClick(10);
    // The context may have gone while the dialog ran.
    if (m_context)
        m_context->insertImage(path, true);
}

void ScribbleFrame::onScanInsertImage()
{
    emit NotificationCenter::instance()->signal_scanuploadshot(QStringLiteral("tuya"));
}

void ScribbleFrame::onInsertImageWithRemoteSource(QString fileUrl)
{
    if (!m_context)
        return;
    qInfo().noquote() << "ScribbleFrame::onInsertImageWithRemoteSource:" << fileUrl;
    // The false marks the source as remote, where onInsertImage passes a local path with true.
    if (!fileUrl.isEmpty())
        m_context->insertImage(fileUrl, false);
}

void ScribbleFrame::onApplicaionKeyPressed(Qt::KeyboardModifiers modifiers, int key)
{
    // Shift has to be the only modifier, so Ctrl+Shift+A is ignored.
    if (modifiers != Qt::ShiftModifier)
        return;
    QString name;
    // The codes equal Qt::Key_A, Qt::Key_X and Qt::Key_Z.
    if (key == 0x41)
        name = QStringLiteral("penButton");
    else if (key == 0x58)
        name = QStringLiteral("laserButton");
    else if (key == 0x5a)
        name = QStringLiteral("docButton");
    else
        return;
    // Goes past click(), so the shortcut also works while the bar is disabled. handleButton
    // reports the tool change itself, and the report below adds that a shortcut was used.
    handleButton(button(name));
    reportUserOperation(QStringLiteral("common"), QStringLiteral("62"), QStringLiteral("use_shortcut"),
                        {{QStringLiteral("shortcut"), name}}, QStringLiteral("use_shortcut"), 0);
}

void ScribbleFrame::onDeleteSelected()
{
    if (m_context)
        m_context->doCommand(2);
}

// Both show() and hide() come through here, so pop-ups and an open file dialog go away with the
// bar however it is hidden.
void ScribbleFrame::setVisible(bool visible)
{
    if (!visible) {
        hidePopups();
        if (m_fileDialog)
            m_fileDialog->reject();
    }
    MainWindowBase *mainWindow = MainWindowBase::instance();
    // A request to show under a minimised main window turns into a hide.
    if (visible && mainWindow && mainWindow->isMinimized())
        visible = false;
    QFrame::setVisible(visible);
}

void ScribbleFrame::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // A teacher's defaults come through enableUserOperate instead, once the hub allows input.
    if (!isTeacher())
        QTimer::singleShot(1, this, &ScribbleFrame::onFirstCall);
}

bool ScribbleFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The flag is set only when the bar was visible, so the parent's next Show brings back a bar
    // hidden here, but not one that was already hidden.
    if (watched == parent() && event->type() == QEvent::Hide && isVisible()) {
        m_hiddenWithParent = true;
        // exchange clears the flag while testing it, so one hide leads to at most one show.
        hide();
    } else if (watched == parent() && event->type() == QEvent::Show && std::exchange(m_hiddenWithParent, false)) {
        show();
    }
    if (watched == this && event->type() == QEvent::Close) {
        qInfo("ScribbleFrame::eventFilter: close");
        if (MainWindowBase *mainWindow = MainWindowBase::instance()) {
            // The main window decides about the close. Returning true keeps the event from the
            // frame's own closeEvent; the accepted state left in the event then settles whether
            // the frame closes.
            mainWindow->forceClose(static_cast<QCloseEvent *>(event), this);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
