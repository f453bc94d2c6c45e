/*
 * Builds a form with speaking time and stars and fills it from a student's UserState. The plugin
 * context announces a stream session; on a student's client that binds the user's own state at
 * once, and a stream added later binds the student named in its info. bindStudent() connects the
 * state's two change signals to the slots that rewrite the labels, then emits both signals so that
 * the present values appear. The stars are shown in any class mode, the speaking time only with a
 * current class in mode 1.
 */
#include "classroom/cobalt/cobaltcontrolpanel.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "model/plugincontext.h"
#include "stream/streamsession.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A QPointer, because the panel is destroyed by whichever widget has adopted it; it then reads
// null and instance(false) builds a new panel instead of returning a dangling pointer.
QPointer<CobaltControlPanel> s_panel;

QString twoDigits(int value)
{
    // 5 becomes "05" and 12 stays "12"; a negative value is left unpadded, so -5 does not turn
    // into "0-5".
    return value < 10 && value >= 0 ? QStringLiteral("0%1").arg(value) : QString::number(value);
}

// The parent owns the label from the start, so callers can drop the pointer, as buildForm() does
// with the unit texts.
QLabel *label(QWidget *parent, const char *name, const QString &text, const QString &style)
{
    auto *item = new QLabel(text, parent);
    item->setObjectName(QLatin1String(name));
    item->setStyleSheet(style);
    return item;
}

} // namespace

CobaltControlPanel::CobaltControlPanel(QWidget *parent)
    : QFrame(parent)
{
    buildForm();
    if (const ClientContext *context = ClientContext::instance()) {
        // Only the plugin context present at construction is connected. It has to be in place
        // before the panel is built, or the panel hears of no session.
        if (PluginContext *plugin = context->pluginContext()) {
            connect(plugin, &PluginContext::signal_streamSessionAttached, this,
                    &CobaltControlPanel::slotStreamSessionAttached);
        }
    }
}

CobaltControlPanel::~CobaltControlPanel() = default;

CobaltControlPanel *CobaltControlPanel::instance(bool createNew)
{
    if (createNew || !s_panel) {
        // The new panel has no parent, so whoever asked for it must take it over, for instance by
        // adding it to a layout as CobaltExploreFrame does. The earlier panel is not deleted here.
        s_panel = new CobaltControlPanel;
    }
    return s_panel;
}

void CobaltControlPanel::buildForm()
{
    setObjectName(QStringLiteral("CobaltControlPanel"));
    setWindowTitle(QStringLiteral("CobaltControlPanel"));
    resize(356, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A sheet without a selector also applies to the child widgets, so the labels get the white
    // background and their own sheets add just colour and size.
    setStyleSheet(QStringLiteral("background-color:rgb(255, 255, 255)"));
    setFrameShadow(QFrame::Sunken);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("layoutWidget"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(0);
    const QString caption = QStringLiteral("color:#3a4551; font-size:14px;");
    const QString number = QStringLiteral("color:#56c8b4; font-size:42px;");
    // Each style string ends with a semicolon, because further properties are appended to some of
    // them below, such as the margin of the minutes unit.
    const QString unit = QStringLiteral("color:#3a4551; font-size:12px;");

    auto *row = new QHBoxLayout;
    row->setSpacing(0);

    auto *speaking = new QVBoxLayout;
    speaking->setSpacing(0);
    auto *speakingCaption = new QHBoxLayout;
    speakingCaption->setSpacing(0);
    QLabel *speakingIcon = label(content, "label_7", QString(),
                                 QStringLiteral("image:url(:/icon/images/icon_speaking_time.png); margin-right:3px;"));
    speakingIcon->setEnabled(false);
    speakingIcon->setMinimumSize(14, 14);
    speakingCaption->addWidget(speakingIcon);
    QLabel *speakingTitle = label(content, "label_6", tr("Speaking time"), caption);
    speakingTitle->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    speakingCaption->addWidget(speakingTitle);
    auto *speakingNumbers = new QHBoxLayout;
    speakingNumbers->setSpacing(0);
    speakingNumbers->setContentsMargins(0, 5, 0, 0);
    // The three number labels are kept as members because the slots rewrite them; "00" stands
    // until a state is bound.
    m_minutes = label(content, "label_speaking_minute", QStringLiteral("00"), number);
    m_seconds = label(content, "label_speaking_second", QStringLiteral("00"), number);
    speakingNumbers->addWidget(m_minutes, 0, Qt::AlignLeft | Qt::AlignBottom);
    speakingNumbers->addWidget(label(content, "speakingTimeUnit", tr("m"), unit + QStringLiteral("margin-right:5px;")), 0,
                               Qt::AlignLeft | Qt::AlignBottom);
    speakingNumbers->addWidget(m_seconds, 0, Qt::AlignLeft | Qt::AlignBottom);
    speakingNumbers->addWidget(label(content, "label_4", tr("s"), unit), 0, Qt::AlignLeft | Qt::AlignBottom);
    speaking->addLayout(speakingCaption);
    speaking->addLayout(speakingNumbers);

    QLabel *separator = label(content, "label", QString(), QStringLiteral("background:#8e9caa;"));
    separator->setEnabled(false);
    separator->setFixedWidth(1);

    auto *reward = new QVBoxLayout;
    reward->setSpacing(0);
    reward->setContentsMargins(15, 0, 0, 0);
    auto *rewardCaption = new QHBoxLayout;
    rewardCaption->setSpacing(0);
    QLabel *starIcon =
        label(content, "label_8", QString(), QStringLiteral("image:url(:/icon/images/icon_stars.png); margin-right:3px;"));
    starIcon->setMinimumSize(15, 14);
    rewardCaption->addWidget(starIcon);
    QLabel *rewardTitle = label(content, "label_9", tr("Reward"), caption);
    rewardTitle->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    rewardCaption->addWidget(rewardTitle);
    auto *rewardNumbers = new QHBoxLayout;
    rewardNumbers->setSpacing(0);
    rewardNumbers->setContentsMargins(0, 5, 0, 0);
    m_stars = label(content, "label_StartCount", QStringLiteral("00"), number + QStringLiteral("font-weight:normal;"));
    rewardNumbers->addWidget(m_stars, 0, Qt::AlignLeft | Qt::AlignBottom);
    auto *starTexts = new QVBoxLayout;
    starTexts->setSpacing(0);
    starTexts->setContentsMargins(3, 0, 0, 0);
    starTexts->addWidget(label(content, "starNameLabel", tr("star"), unit));
    starTexts->addWidget(label(content, "starUpToLabel", tr("Up to 10 stars"), QStringLiteral("color:#8e9caa; font-size:12px;")));
    rewardNumbers->addLayout(starTexts);
    reward->addLayout(rewardCaption);
    reward->addLayout(rewardNumbers);

    row->addLayout(speaking);
    row->addWidget(separator);
    row->addLayout(reward);
    column->addLayout(row);
    // This empty expanding label takes up the spare height and so keeps the counters at the top.
    QLabel *filler = label(content, "label_2", QString(), QString());
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(filler);
    // The "Begin" button has no action in the classroom; it stays hidden.
    m_startButton = new QPushButton(tr("Begin"), content);
    m_startButton->setObjectName(QStringLiteral("pushButton_start"));
    m_startButton->setEnabled(false);
    m_startButton->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(86,200,180,255); border-radius:16px; color:white; font-weight:bold; "
        "font-size:14px;} QPushButton:hover{background:rgb(107,212,194);}"));
    m_startButton->hide();
    column->addWidget(m_startButton);

    // The outer layout has no margins, so the content widget fills the panel and follows its size.
    auto *own = new QVBoxLayout(this);
    own->setSpacing(0);
    own->setContentsMargins(0, 0, 0, 0);
    own->addWidget(content);
}

void CobaltControlPanel::slotStreamSessionAttached(StreamSession *session)
{
    if (session) {
        // Attaching the same session twice would otherwise run slotStreamAdded() twice for each
        // stream.
        connect(session, &StreamSession::signal_streamAdded, this, &CobaltControlPanel::slotStreamAdded,
                Qt::UniqueConnection);
    }
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    // A student's client knows whom to follow without waiting for a stream, and this holds for a
    // null session as well. On a teacher's client the student becomes known through
    // slotStreamAdded().
    if (user && user->isStudent()) {
        bindStudent(user->id());
    }
}

void CobaltControlPanel::slotStreamAdded(const QString &streamInfo)
{
    const QJsonObject info = QJsonDocument::fromJson(streamInfo.toUtf8()).object();
    // Going through QVariant accepts a string as well as a number, so an actorId of 42 and one of
    // "42" name the same user. Malformed JSON leaves actorType empty and binds nobody.
    if (info.value(QLatin1String("actorType")).toVariant().toString() == QLatin1String("student")) {
        bindStudent(info.value(QLatin1String("actorId")).toVariant().toString());
    }
}

void CobaltControlPanel::bindStudent(const QString &userId)
{
    UserState *state = UserManager::instance()->getUserState(userId);
    // Binding the same state again would double its connections, and each change would then run
    // the slots twice.
    if (!state || state == m_boundState) {
        return;
    }
    connect(state, &UserState::signal_userStarCountChanged, this, &CobaltControlPanel::slotUpdateStarNum);
    connect(state, &UserState::signal_speakLengthSet, this, &CobaltControlPanel::slotUpdateSpeakingTime);
    m_boundState = state;
    // Emitting the state's own signals brings the present values through the connections just
    // made, so display code exists only in the slots. Other receivers connected to this state are
    // called as well, though nothing has changed.
    emit state->signal_userStarCountChanged(userId, state->starCount());
    emit state->signal_speakLengthSet(userId, state->speakLength());
}

void CobaltControlPanel::slotUpdateStarNum(const QString &, int reward_num)
{
    // The number is kept beside the text, so starCount() need not read it back from the padded
    // label.
    m_starCount = reward_num;
    m_stars->setText(twoDigits(reward_num));
}

void CobaltControlPanel::slotUpdateSpeakingTime(const QString &, int secs)
{
    const ClientContext *context = ClientContext::instance();
    // This also applies to the emission in bindStudent(): a state bound before a class is current
    // leaves the time labels as they are until the next change of the speaking time.
    if (!context || !context->currentClass() || context->classMode() != 1) {
        return;
    }
    // 125 seconds show as "02" and "05". Minutes do not carry into hours, so 3700 seconds show as
    // "61" and "40".
    m_minutes->setText(twoDigits(secs / 60));
    m_seconds->setText(twoDigits(secs % 60));
}
