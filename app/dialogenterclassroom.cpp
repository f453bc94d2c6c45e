/*
 * Builds a form in code and turns a press of its OK button into a user record and a class record,
 * both JSON texts handed to the ClientContext singleton. The constructor creates the widgets
 * first, then fills them from the context and from fixed defaults, and connects the button last.
 * The combo boxes pair a shown text with a data word, and it is the data word that goes into the
 * records. Two file-level variables carry the last class id and the role lock over to the next
 * dialog object.
 */
#include "app/dialogenterclassroom.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/clock.h"
#include "foundation/machineid.h"
#include "foundation/textutils.h"
#include "widgets/uiresourcemanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Kept between openings of the dialog in one run.
QString s_lastClassId = QStringLiteral("123456");
// Cleared by the first accepted OK and not set again in the run. The constructor applies it to the
// role box only when the context has a user.
bool s_editable = true;

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// buildForm() has to come first, because the code after it writes through the widget pointers that
// it sets.
DialogEnterClassRoom::DialogEnterClassRoom(QWidget *parent)
    : QDialog(parent)
{
    buildForm();
    fillFromContext();

    char deviceId[33] = {};
    if (!getDeviceIdString(deviceId, sizeof deviceId)) {
        qDebug() << "got an error when fetching guid";
        return;
    }
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    // This field holds the user's id, not the display name. Without a user, or with an empty id,
    // the device id takes its place.
    m_userName->setText(user && !user->id().isEmpty() ? user->id() : QString::fromLatin1(deviceId));
    if (user) {
        // findData() gives -1 for a role the box does not offer; the box then stays on its first
        // entry, teacher.
        const int index = m_role->findData(user->type());
        if (index >= 0) {
            m_role->setCurrentIndex(index);
        }
        m_role->setEnabled(s_editable);
    }
    // These two start from the same fixed values at each opening; only the class id is remembered
    // between openings.
    m_teacherName->setText(QStringLiteral("teacherA"));
    m_teacherId->setText(QStringLiteral("890"));
    connect(m_okButton, &QPushButton::clicked, this, &DialogEnterClassRoom::clickOkButton);
}

// The widgets are children of the dialog and are deleted with it, so the raw member pointers need
// no clean-up.
DialogEnterClassRoom::~DialogEnterClassRoom() = default;

void DialogEnterClassRoom::buildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("进入教室"), this));

    auto *form = new QFormLayout();
    layout->addLayout(form);
    m_classId = new QLineEdit(this);
    m_classId->setObjectName(QStringLiteral("classIdEdit"));
    form->addRow(QStringLiteral("课堂编号"), m_classId);
    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("userNameEdit"));
    form->addRow(QStringLiteral("用户名"), m_userName);

    m_role = new QComboBox(this);
    m_role->setObjectName(QStringLiteral("roleCombo"));
    // The first argument is the translated text on screen, the second the role word that
    // clickOkButton() writes into the user record as "type".
    m_role->addItem(uiString("actor_teacher"), QStringLiteral("teacher"));
    m_role->addItem(uiString("actor_student"), QStringLiteral("student"));
    m_role->addItem(uiString("actor_assistant"), QStringLiteral("assistant"));
    form->addRow(QStringLiteral("角色"), m_role);

    m_classType = new QComboBox(this);
    m_classType->setObjectName(QStringLiteral("classTypeCombo"));
    for (const char *type : {"1vsN", "1vs1", "largeClass", "smallClass", "IBL"}) {
        // One word serves twice: "1vs1" gives the text key "classType_1vs1" and is also the item's
        // data. The temporary QByteArray lives until the end of the statement, so the pointer from
        // constData() stays valid for the call.
        m_classType->addItem(uiString(QByteArray("classType_").append(type).constData()), QLatin1String(type));
    }
    form->addRow(QStringLiteral("课堂类型"), m_classType);

    m_streamService = new QComboBox(this);
    m_streamService->setObjectName(QStringLiteral("streamServiceCombo"));
    // The text is shown; the data word is what goes to setStreamService() and what
    // fillFromContext() looks up to preselect an entry.
    const struct
    {
        const char *text;
        const char *data;
    } services[] = {
        {"Agora", "agora"}, {"Zego", "zego"}, {"Tencent", "tx"}, {"Vedra Media", "vm"}, {"Default", "vedra"}};
    for (const auto &service : services) {
        m_streamService->addItem(QLatin1String(service.text), QLatin1String(service.data));
    }
    form->addRow(QStringLiteral("使用的音视频服务"), m_streamService);

    m_teacherName = new QLineEdit(this);
    m_teacherName->setObjectName(QStringLiteral("teacherNameEdit"));
    form->addRow(QStringLiteral("教室姓名"), m_teacherName);
    m_teacherId = new QLineEdit(this);
    m_teacherId->setObjectName(QStringLiteral("teacherIdEdit"));
    form->addRow(QStringLiteral("教师ID"), m_teacherId);

    const QString rule(24, QLatin1Char('-'));
    layout->addWidget(new QLabel(rule, this));
    layout->addWidget(new QLabel(QStringLiteral("以下大班课时需要指定"), this));
    layout->addWidget(new QLabel(rule, this));

    m_classOver = new QCheckBox(QStringLiteral("已下课"), this);
    m_classOver->setObjectName(QStringLiteral("classOverCheck"));
    layout->addWidget(m_classOver);
    m_inClass = new QCheckBox(QStringLiteral("在上课"), this);
    m_inClass->setObjectName(QStringLiteral("inClassCheck"));
    layout->addWidget(m_inClass);

    m_okButton = new QPushButton(QStringLiteral("确定"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(m_okButton);

    setWindowTitle(QStringLiteral("Skelvane"));
}

void DialogEnterClassRoom::fillFromContext()
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    // A class that is already known fixes the id: the field shows it and is locked. Otherwise the
    // last id used in this run is offered and can be edited.
    if (entry && entry->isValid()) {
        m_classId->setText(entry->lessonId());
        m_classId->setEnabled(false);
    } else {
        m_classId->setText(s_lastClassId);
    }
    // Mode 1 selects "1vs1" and 3 "largeClass"; any other value, including the 0 used without a
    // context, selects "1vsN". All three words are in the combo box, so the lookup finds an entry.
    const int classMode = context ? context->classMode() : 0;
    const QString type = classMode == 1   ? QStringLiteral("1vs1")
                         : classMode == 3 ? QStringLiteral("largeClass")
                                          : QStringLiteral("1vsN");
    m_classType->setCurrentIndex(m_classType->findData(type));
    const int service = context ? m_streamService->findData(context->streamService()) : -1;
    if (service >= 0) {
        m_streamService->setCurrentIndex(service);
    }
    setWindowTitle(uiString("maintitle"));
}

// Takes all fields into locals, then stores app id, user, class, stream service and scenario in
// the context before it closes the dialog. Without a context it returns at once and the dialog
// stays open.
void DialogEnterClassRoom::clickOkButton()
{
    ClientContext *context = ClientContext::instance();
    if (!context) {
        return;
    }
    const QString classId = m_classId->text();
    const QString userName = m_userName->text();
    const QString role = m_role->currentData().toString();
    const QString classType = m_classType->currentData().toString();
    const QString teacherName = m_teacherName->text();
    const QString teacherId = m_teacherId->text();
    // A teacher is shown under the teacher name field, anyone else under the user name; the
    // record's id is the user name field in both cases.
    const QString displayName = role == QLatin1String("teacher") ? teacherName : userName;

    context->setAppId(QStringLiteral("tovanli"));
    qDebug() << "DialogEnterClassRoom setAppId";
    context->setCurrentUser(compactJson(QJsonObject{
        {QStringLiteral("id"), userName}, {QStringLiteral("name"), displayName}, {QStringLiteral("type"), role}}));

    // The "over" box wins when both are ticked: over gives 3, otherwise in class gives 2, and
    // neither gives 1. Less one, these are sent as 2, 1 and 0.
    const int status = m_classOver->isChecked() ? 3 : m_inClass->isChecked() ? 2 : 1;
    // The class record reads a plain class's status as the server's code
    // (0 waiting, 1 ongoing, 2 finished), so the boxes' status is sent as that
    // code to reach the record unchanged.
    const int serverStatus = status - 1;
    // Members in the order the class JSON lists them; QJsonObject would sort them.
    const QString now = Clock::current().currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Gives one member such as "id":"12". Only the value is escaped, so a key must be plain text
    // without quotes or backslashes.
    auto member = [](const QString &key, const QString &value) -> QString {
        return QLatin1Char('"') + key + QStringLiteral("\":\"") + utility::escapeJson(value) + QLatin1Char('"');
    };
    // The status goes in as a bare number, the other members as strings. The current time is
    // stored as the end time for a finished class and as the start time for any other.
    QStringList members{member(QStringLiteral("id"), classId),
                        member(QStringLiteral("title"), QStringLiteral("测试课程")),
                        member(QStringLiteral("scenario"), classType),
                        member(QStringLiteral("teacher_id"), teacherId),
                        member(QStringLiteral("teacher_name"), teacherName),
                        QStringLiteral("\"status\":%1").arg(serverStatus),
                        member(status == 3 ? QStringLiteral("endTime") : QStringLiteral("startTime"), now)};
    context->setCurrentClass(QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}'));

    context->setStreamService(m_streamService->currentData().toString());
    context->setConfigParam(QStringLiteral("scenario"), classType);

    // Offered again by the next dialog when the context has no valid class.
    s_lastClassId = classId;
    s_editable = false;
    // Closes the dialog last, so that the context is complete when exec() returns to the caller.
    accept();
}
