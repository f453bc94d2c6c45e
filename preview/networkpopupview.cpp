/*
 * Shows a small pop-up with live stream quality figures and, where there is a choice, buttons to
 * switch the stream service or line. setup() must run before showAt(): it creates the labels and
 * fixes the size that showAt() uses for placement. showAt() fills the labels from cached reports
 * and then subscribes to new ones, both going through applyQos(), which finds each label by its
 * object name. A click on a service button may ask for confirmation, then closes the pop-up, and
 * the change request is sent only after the pop-up has been destroyed.
 */
#include "preview/networkpopupview.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "stream/largeclasslinemanager.h"
#include "foundation/jsonreader.h"
#include "stream/defaultnetworkqualitypolicy.h"
#include "widgets/ninepatch.h"
#include "report/performancecenter.h"
#include "report/reportcatalogue.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// One line of the pop-up. The key has four uses that must agree: the item name passed to setup(),
// the action asked of the stream context, the object name of the value label and the field name in
// the QoS JSON.
struct Figure
{
    const char *key;
    // Appended to the value without a space, so a delay of 35 reads "35ms".
    const char *unit;
    const char *nameKey;
};

// Row order of the pop-up.
const Figure kFigures[] = {
    {"upBitrate", "kbs", "networkUpBitrate"},     {"upLostRate", "%", "networkUpLostRate"},
    {"upDelay", "ms", "networkUpDelay"},          {"downBitrate", "kbs", "networkDownBitrate"},
    {"downLostRate", "%", "networkDownLostRate"}, {"downDelay", "ms", "networkDownDelay"},
    {"upQuality", "", "networkQuality"},          {"downQuality", "", "networkQuality"},
};

// Order in which a QoS report's numbers are applied.
const char *const kNumberKeys[] = {"upBitrate", "downBitrate", "upLostRate", "downLostRate", "upDelay", "downDelay"};

// An unknown key yields an empty string, so the value is then shown without a unit.
QString unitOf(const QString &key)
{
    for (const Figure &figure : kFigures) {
        if (key == QLatin1String(figure.key)) {
            return QLatin1String(figure.unit);
        }
    }
    return QString();
}

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// Decides several things at once: where the list of choices comes from, which channel counts as
// current, how report addresses are matched and whether a switch needs confirming.
bool isLargeClass()
{
    return currentContextClassMode(0) == 3;
}

// The service an assistant asked the teacher to switch to; empty when none
// is pending or the user is no assistant.
QString requestedStreamService()
{
    const User *me = currentContextUser();
    if (!me || !me->isAssistant()) {
        return QString();
    }
    const ClassController *controller = ClientContext::instance()->classController();
    return controller ? controller->requestedStreamService() : QString();
}

// The service in use, or in a large class the CDN line played last.
QString currentChannel()
{
    ClientContext *context = ClientContext::instance();
    if (!context) {
        return QString();
    }
    if (isLargeClass()) {
        return context->localData(QStringLiteral("lastPlayCdnForLargeClass"));
    }
    return context->streamService();
}

} // namespace

NetworkPopupView::NetworkPopupView(QWidget *parent)
    : QDialog(parent)
{
    setBackground(QStringLiteral(":/bkg/images/bg_network_pop_small.9.png"));
}

void NetworkPopupView::setBackground(const QString &path)
{
    // The path and the decoded image are replaced together, and update() schedules the repaint, so
    // the background can change after construction, as showAt() does near the owner's edges.
    m_backgroundPath = path;
    m_background = QImage(path);
    update();
}

// Call once for each pop-up: it appends to m_channels and installs a layout on a new frame. The
// stream URL kept here later selects the reports that belong to this pop-up.
void NetworkPopupView::setup(const QString &streamUrl, const QStringList &items)
{
    m_streamUrl = streamUrl;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // onChangeStreamService() depends on this: closing must delete the object so that destroyed()
    // fires and the change is announced.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(170, 40);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("networkPopupFrame"));
    frame->setGeometry(0, 0, 170, 40);
    frame->setStyleSheet(QStringLiteral("QFrame{background-color: transparent;}"));
    frame->setVisible(true);
    auto *layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(20);

    StreamContext *stream = StreamContext::current();
    int rows = 0;
    for (const Figure &figure : kFigures) {
        const QString key = QLatin1String(figure.key);
        // A figure needs both the caller's request and the stream's support. The order comes from
        // kFigures, not from items, and without a current stream there are no figure rows.
        if (!items.contains(key) || !stream || !stream->_supportsAction(key)) {
            continue;
        }
        if (rows > 0) {
            layout->addSpacing(8);
        }
        addFigureRow(layout, key);
        ++rows;
    }

    if (items.contains(QStringLiteral("changeStreamService"))) {
        ClientContext *context = ClientContext::instance();
        QStringList list = context ? context->streamServiceList() : QStringList();
        const User *me = currentContextUser();
        // In a large class everyone but a teacher chooses among backup lines instead of stream
        // services. A missing user counts as not being a teacher.
        if (isLargeClass() && !(me && me->isTeacher())) {
            LargeClassLineManager *lines = LargeClassLineManager::instance();
            list = lines ? lines->backupLines()->urls() : QStringList();
        }
        // A single entry leaves nothing to choose, so the column is left out.
        if (list.size() > 1) {
            if (rows > 0) {
                layout->addSpacing(8);
            }
            rows += addServiceColumn(layout, list);
        }
    }

    layout->addSpacing(20);
    // Exact for figure rows alone: two rows need 20 + 22 + 8 + 22 + 20 = 92, which is 30 * 2 + 32.
    // Three service buttons add 4 to the count, giving 212 for 188 of content, so the column gets
    // some slack.
    setFixedHeight(30 * rows + 32);
    frame->resize(width(), height());
    // The rows were created without a parent. Installing the layout makes them descendants of the
    // frame, which gives them an owner and lets findChild() reach their labels.
    frame->setLayout(layout);
}

void NetworkPopupView::addFigureRow(QVBoxLayout *layout, const QString &key)
{
    auto *row = new QFrame;
    row->setFixedSize(170, 22);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addSpacing(20);

    const char *nameKey = "";
    for (const Figure &figure : kFigures) {
        if (key == QLatin1String(figure.key)) {
            nameKey = figure.nameKey;
        }
    }
    auto *name = new QLabel(uiString(QLatin1String(nameKey)), row);
    name->setTextFormat(Qt::PlainText);
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    name->setFixedSize(75, 22);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setStyleSheet(QStringLiteral("color:#262626"));
    rowLayout->addWidget(name);
    rowLayout->addStretch(1);

    auto *value = new QLabel(row);
    value->setTextFormat(Qt::PlainText);
    value->setFixedSize(65, 22);
    // applyQos() and showGrade() look the label up by this name. It stays blank until a report
    // carries the key.
    value->setObjectName(key);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setStyleSheet(QStringLiteral("color:#262626"));
    rowLayout->addWidget(value);
    rowLayout->addSpacing(20);
    layout->addWidget(row);
}

// Returns one more than the number of buttons, because the bottom margin counts as a row in
// setup()'s height.
int NetworkPopupView::addServiceColumn(QVBoxLayout *layout, const QStringList &list)
{
    auto *column = new QFrame;
    auto *columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addSpacing(20);
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    columnLayout->addLayout(buttons);

    QString chosen = currentChannel();
    const QString requested = requestedStreamService();
    // Outside large classes an assistant's pending request is shown as the checked entry in place
    // of the service still in use.
    if (!isLargeClass() && !requested.isEmpty()) {
        chosen = requested;
    }

    int n = 1;
    for (const QString &entry : list) {
        // The number makes each text distinct, which onChangeStreamService() needs to get from a
        // button back to its entry.
        const QString text = uiString(QStringLiteral("streamServiceItem")) + QString::number(n);
        auto *button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("channel_button_") + QString::number(n));
        button->setStyleSheet(QStringLiteral(
            "QPushButton:hover{color:#5fa2ee;}QPushButton{color:#262626;}QPushButton:checked{color:#5fa2ee;}"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedSize(85, 22);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, &NetworkPopupView::onChangeStreamService);
        // setChecked() does not emit clicked(), so marking the initial choice does not run the
        // slot connected above.
        button->setChecked(entry == chosen);
        // Kept in button order: index 0 belongs to channel_button_1, the offset
        // setCheckedChannel() relies on.
        m_channels.append(qMakePair(entry, text));
        ++n;
    }
    // One row of 22 more than the buttons: the column's bottom margin.
    column->setFixedSize(170, 22 * n);
    columnLayout->addSpacing(20);
    layout->addWidget(column);
    return n;
}

// The index is zero-based, so 1 checks channel_button_2. The buttons are not exclusive, hence the
// others are unchecked here; an index outside the list, such as -1, unchecks them all.
void NetworkPopupView::setCheckedChannel(int index)
{
    for (int i = 0; i < m_channels.size(); ++i) {
        auto *button = findChild<QPushButton *>(QStringLiteral("channel_button_") + QString::number(i + 1));
        if (button) {
            button->setChecked(i == index);
        }
    }
}

void NetworkPopupView::showAt(QWidget *anchor)
{
    if (!anchor) {
        return;
    }
    const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
    // Centres the pop-up under the anchor: with the anchor at 500 and 30 wide, a width of 170
    // gives 500 - 70 = 430.
    int x = p.x() - (width() - anchor->width()) / 2;
    const int y = p.y() + anchor->height();
    if (QWidget *owner = parentWidget()) {
        const QPoint q = owner->mapToGlobal(QPoint(0, 0));
        // Past the owner's left edge, the pop-up starts 11 to the right of the anchor's left edge.
        // Past its right edge, it ends 11 beyond the anchor's right edge: 500 + 30 - 170 + 11 =
        // 371, ending at 541. Each case has its own background; without a parent the pop-up stays
        // centred.
        if (x < q.x()) {
            x = p.x() + 11;
            setBackground(QStringLiteral(":/bkg/images/bg_network_pop_left.9.png"));
        } else if (q.x() + owner->width() < width() + x) {
            x = p.x() + anchor->width() - width() + 11;
            setBackground(QStringLiteral(":/bkg/images/bg_network_pop_right.9.png"));
        }
    }
    move(x, y);

    if (StreamContext *stream = StreamContext::current()) {
        // Cached reports come first, so known figures appear at once instead of waiting for the
        // next update.
        applyQos(stream->upQosByStream().value(m_streamUrl));
        QString down = stream->downQosByStream().value(m_streamUrl);
        if (down.isEmpty()) {
            // Fallback when the current context has no downstream report. Keys here may wrap the
            // stream URL, hence contains(); the first match in key order wins.
            if (StreamContext *secondary = StreamContext::secondary()) {
                const QMap<QString, QString> cache = secondary->downQosByStream();
                for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
                    if (it.key().contains(m_streamUrl)) {
                        down = it.value();
                        break;
                    }
                }
            }
        }
        applyQos(down);
    }
    // The hub may emit from a library thread: the automatic connection
    // queues those reports to this pop-up's thread.
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQosUpdated, this,
            &NetworkPopupView::onStreamQosUpdated, Qt::UniqueConnection);
    show();
}

void NetworkPopupView::onStreamQosUpdated(const QString &streamUrl, const QString &qosJson)
{
    // A large-class listener's line addresses wrap the stream id, other
    // services report an address the pop-up's URL starts with.
    const bool matches = isLargeClass() ? streamUrl.contains(m_streamUrl) : m_streamUrl.startsWith(streamUrl);
    if (matches) {
        applyQos(qosJson);
    }
}

// Reports may be partial: a field that is absent, or has no row in this pop-up, leaves the labels
// as they were.
void NetworkPopupView::applyQos(const QString &qosJson)
{
    if (qosJson.isEmpty()) {
        return;
    }
    JsonReader reader(qosJson);
    for (const char *key : {"upQuality", "downQuality"}) {
        // The default of -1 separates a missing quality, which is skipped, from a reported 0,
        // which is shown as unknown.
        const int level = reader.getInt(QLatin1String(key), -1);
        if (level >= 0) {
            showGrade(QLatin1String(key), level);
        }
    }
    for (const char *key : kNumberKeys) {
        const QString name = QLatin1String(key);
        const QString value = reader.getString(name);
        auto *label = findChild<QLabel *>(name);
        if (!value.isEmpty() && label) {
            label->setText(value + unitOf(name));
        }
    }
}

void NetworkPopupView::showGrade(const QString &key, int level)
{
    // Sent before the label lookup, so listeners get the grade even when this pop-up has no
    // quality row. Both directions use the same signal, with the level shifted to start at zero.
    if (level > 0) {
        emit PerformanceCenter::instance()->signal_networkQuality(level - 1);
    }
    auto *label = findChild<QLabel *>(key);
    if (!label) {
        return;
    }
    static const char *const grades[] = {"network_excellent", "network_good", "network_poor", "network_bad"};
    // Levels 1 to 4 index the table: level 2 emits 1 above and shows "network_good". Anything
    // else, including 0 and 5, reads as unknown, and the range check also keeps the index inside
    // the array.
    const QString gradeKey =
        level >= 1 && level <= 4 ? QLatin1String(grades[level - 1]) : QStringLiteral("network_unknown");
    label->setText(uiString(gradeKey));
}

void NetworkPopupView::onChangeStreamService()
{
    // While an assistant's earlier request is pending, a click only shows the toast and the pop-up
    // stays open.
    if (!requestedStreamService().isEmpty()) {
        showToast(0, uiString(QStringLiteral("waitTeacherToChangeStreamService")), 3000);
        return;
    }
    // The slot identifies the choice through sender(), so it does nothing unless a button's signal
    // invoked it.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button) {
        return;
    }
    QString picked;
    for (const auto &channel : qAsConst(m_channels)) {
        if (channel.second == button->text()) {
            picked = channel.first;
            break;
        }
    }
    const QString current = currentChannel();
    if (picked == current) {
        close();
        return;
    }
    const User *me = currentContextUser();
    // Assistants skip both the confirmation and the report. In a large class the confirmation is
    // skipped but the switch is still reported.
    if (!(me && me->isAssistant())) {
        if (!isLargeClass()) {
            // The confirmation runs a nested event loop in which a tile reset
            // may close, and so delete, this pop-up.
            QPointer<NetworkPopupView> self(this);
            // Set before hide() and the dialog, since either can deactivate this window and
            // event() would then close, and so delete, the pop-up in the middle of the
            // confirmation.
            m_confirming = true;
            hide();
            ConfirmDialog dialog(nullptr, 2, true);
            dialog.setText(uiString(QStringLiteral("changeStreamSdkPrompt")));
            dialog.exec();
            // Nothing of this object may be touched before this check, not even m_confirming. If
            // the pop-up is gone, the switch is dropped.
            if (!self) {
                qInfo() << "NetworkPopupView::onChangeStreamService: closed while confirming";
                return;
            }
            m_confirming = false;
            // Declining closes before the destroyed() connection below is made, so no change is
            // announced.
            if (!dialog.isOkClicked()) {
                close();
                return;
            }
        }
        ReportParams params;
        params.insert(QStringLiteral("from"), current);
        params.insert(QStringLiteral("to"), picked);
        reportKeyTipWithParams(QStringLiteral("common"), QStringLiteral("47"), QString(), params, 0,
                               QStringLiteral("change_sdk"), QString());
    }
    // Emitted only once this pop-up is gone (closing deletes it), and from
    // the event loop rather than from inside its destructor: a timer alone
    // may fire before the deferred deletion on a busy machine.
    connect(
        this, &QObject::destroyed, NotificationCenter::instance(),
        [current, picked] { emit NotificationCenter::instance()->signal_changeStreamService(current, picked); },
        Qt::QueuedConnection);
    // Starts the deletion that leads to destroyed(). The lambda holds its own copies of both
    // names, since the members no longer exist when it runs.
    close();
}

bool NetworkPopupView::event(QEvent *event)
{
    // The pop-up dismisses itself when another window becomes active, except while its own
    // confirmation dialog is the cause.
    if (event->type() == QEvent::WindowDeactivate && !m_confirming) {
        close();
        return true;
    }
    return QWidget::event(event);
}

void NetworkPopupView::paintEvent(QPaintEvent *)
{
    // With no usable image nothing is painted, and the translucent window shows only its labels
    // and buttons.
    if (m_background.isNull()) {
        return;
    }
    QPainter painter(this);
    NinePatch::paintBackground(painter, &m_background, width(), height(), "NetworkPopupView::paintEvent:");
}
