/*
 * Keeps the client's one shared state: configuration, stored local data, the current user and the
 * current class. initialize comes first; it reads app.ini, then the local data, which can already
 * bring a user back through setCurrentUser. Setting a user or a class fetches its parameters into
 * m_configParams, the table most settings here are read from, and a failed fetch drops that user
 * or class again. Requests and services go through the host, which is told when the user or class
 * has changed. Changes to the local data stay in memory until saveLocalData writes them.
 */
#include "model/clientcontext.h"
#include "model/uilanguage.h"

#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "foundation/secretmask.h"
#include "foundation/stringcrypto.h"
#include "foundation/systemhelpers.h"
#include "foundation/textutils.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontexthost.h"
#include "model/hosturlcenter.h"
#include "model/user.h"
#include "model/usermanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

ClientContext *s_context = nullptr;

// Seconds the user's own institution may take to answer.
constexpr int InnerInstIdTimeoutSeconds = 10;

// What the client only reads beside the program.
QString appFilePath(const QString &name)
{
    return utility::applicationDirPath() + QLatin1Char('/') + name;
}

// The local data is the user's own: another account must neither read nor
// take over the login it holds.
QString localDataPath()
{
    return utility::userDataFilePath(QStringLiteral("local.dat"));
}

// The first institution id that is not "0", else "0".
QString firstInstitution(const QStringList &ids)
{
    // The ids "0", "12", "15" give "12". An empty list falls through to "0", so askInnerInstId
    // then still stores a non-empty answer and innerInstId does not have to ask again.
    for (const QString &id : ids) {
        if (id != QLatin1String("0")) {
            return id;
        }
    }
    return QStringLiteral("0");
}

// The local-data text: "{", the entries joined by ",", "}". Each key is a
// JSON string (plain keys come out exactly as they are; a quote or backslash
// in a key no longer breaks the file), each value the Base64 of its UTF-8
// bytes. For the log, the secrets inside the values are masked before they
// are encoded, so a line never carries a token in Base64 either.
QString localDataText(const QHash<QString, QString> &data, bool forLog)
{
    QString text = QStringLiteral("{");
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (it != data.constBegin()) {
            text += QLatin1Char(',');
        }
        const QString value = forLog ? utility::maskSecrets(it.value()) : it.value();
        // Only the key needs escaping, because Base64 text holds no quote or backslash. One entry
        // k with the value abc becomes {"k":"YWJj"}, and loadLocalData reverses it by parsing the
        // object and decoding each value.
        text += QLatin1Char('"') + utility::escapeJson(it.key()) + QStringLiteral("\":\"") + utility::toBase64(value) +
                QLatin1Char('"');
    }
    text += QLatin1Char('}');
    // The second masking sees each key beside its encoded value, which the masking of the single
    // values could not.
    return forLog ? utility::maskSecrets(text) : text;
}

} // namespace

ClientContext::ClientContext(std::unique_ptr<ClientContextHost> host)
    : m_host(std::move(host))
    , m_runtimeInfo(std::make_unique<ClassRuntimeInfo>())
    , m_version(QStringLiteral("1.6.4"))
{}

ClientContext::~ClientContext()
{
    // The class record goes before the host's service whose signals it hears.
    m_currentClass.reset();
    m_host.reset();
}

bool ClientContext::initialize(std::unique_ptr<ClientContextHost> host)
{
    // A repeated call keeps the running context and reports success; the host passed with it is
    // destroyed unused.
    if (s_context) {
        return true;
    }
    qDebug() << "ClientContext::initialize";
    // The instance is published first so that everything below can reach it.
    s_context = new ClientContext(std::move(host));
    if (!s_context->loadAppIni()) {
        return false;
    }
    // Needs app.ini loaded first: restoring a stored user sends the configured language with its
    // request and then replaces server addresses in the same table. The result is not checked,
    // since a start without local data is normal.
    s_context->loadLocalData();
    s_context->loadVirtualDeviceNames();
    s_context->m_appId = s_context->configParam(QStringLiteral("appId"));
    s_context->m_classMode = 1;
    s_context->m_version = getFileVersion(QCoreApplication::applicationFilePath());
    s_context->m_host->startRun();
    return true;
}

void ClientContext::uninitialize()
{
    if (s_context) {
        // Saving needs the living object, so it comes before the delete. Without a context both
        // steps do nothing, and a second call is allowed.
        s_context->saveLocalData();
    }
    delete s_context;
    s_context = nullptr;
    qDebug() << "client context uninitialized";
}

ClientContext *ClientContext::instance()
{
    return s_context;
}

bool ClientContext::loadAppIni()
{
    const QString path = appFilePath(QStringLiteral("app.ini"));
    qDebug().noquote().nospace() << "ini: " << path;
    QFile file(path);
    if (!file.exists()) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    qDebug().noquote() << utility::maskSecrets(text);
    loadConfigText(text);
    return true;
}

void ClientContext::loadConfigText(const QString &jsonText)
{
    // Replaces the whole table rather than merging into it. A configServerUrl then also serves as
    // businessServerUrl, even over one given in the same text, until fetchCurrentUserConfigParams
    // stores the one fetched for the user.
    m_configParams = JsonReader(jsonText).toStringHash();
    const auto configServer = m_configParams.constFind(QStringLiteral("configServerUrl"));
    if (configServer != m_configParams.constEnd()) {
        m_configParams.insert(QStringLiteral("businessServerUrl"), configServer.value());
    }
}

QString ClientContext::configParam(const QString &key) const
{
    // A missing key reads as an empty string, which the callers here treat the same as a setting
    // left empty.
    return m_configParams.value(key);
}

void ClientContext::setConfigParam(const QString &key, const QString &value)
{
    m_configParams.insert(key, value);
}

QString ClientContext::localData(const QString &key) const
{
    return m_localData.value(key);
}

void ClientContext::setLocalData(const QString &key, const QString &value)
{
    m_localData.insert(key, value);
}

bool ClientContext::loadLocalData()
{
    const QString path = localDataPath();
    qDebug().noquote().nospace() << "ClientContext::loadLocalData:" << path;
    QFile file(path);
    // A missing file, as on a first run, leaves the table empty and still counts as success; so
    // does a file that cannot be opened.
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "ClientContext::loadLocalData: cannot read" << path;
        return true;
    }
    const QString text = utility::decryptString(file.readAll());
    file.close();
    QHash<QString, QString> stored = JsonReader(text).toStringHash();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        it.value() = utility::fromBase64(it.value());
    }
    // When no entry could be parsed, the masked raw text is logged instead, so the log shows what
    // the file held.
    qDebug().noquote().nospace() << "-- load local json:"
                                 << (stored.isEmpty() ? utility::maskSecrets(text) : localDataText(stored, true));
    if (text.isEmpty()) {
        return true;
    }
    m_localData = stored;

    if (m_localData.contains(QStringLiteral("user"))) {
        // This fetches the user's parameters and leaves no current user when that fails, so the
        // pointer is checked again before the token is renewed.
        setCurrentUser(m_localData.value(QStringLiteral("user")));
        if (User *user = currentUser()) {
            QString token = user->token();
            if (!token.isEmpty()) {
                bool silence = false;
                if (!m_host->updateToken(token, &silence)) {
                    if (silence) {
                        // A server that did not answer (a blip, a time-out)
                        // keeps the session; only a refusal ends it.
                        qDebug() << "-- update token unanswered, token kept";
                    } else {
                        token.clear();
                        qDebug() << "-- update token failed";
                    }
                }
                // The token goes back in every outcome: as updateToken left it after success or
                // silence, empty after a refusal. The user stays current even with an empty token,
                // but startPageUrl then leaves the login out. The result is saved at once, so the
                // file does not keep the earlier token until the program ends.
                user->setToken(token);
                const QString userJson = user->toJsonText();
                qDebug().noquote().nospace()
                    << "-- after update token, user obj is: " << utility::maskSecrets(userJson);
                setLocalData(QStringLiteral("user"), userJson);
                saveLocalData();
            }
            qDebug() << "-- initialized user from local data";
        }
    }
    const QString usign = m_localData.value(QStringLiteral("usign"));
    if (!usign.isEmpty()) {
        // The value has just come from the local data, so it is not stored there again.
        setUsign(usign, false);
    }
    return true;
}

bool ClientContext::saveLocalData()
{
    // While an assistant is the current user nothing is written and the file keeps its earlier
    // content; callers see this as success.
    if (m_currentUser && m_currentUser->isAssistant()) {
        return true;
    }
    const QString path = localDataPath();
    // No entries means no file: the old one is deleted, so that removed items do not come back at
    // the next start.
    if (m_localData.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            qWarning().noquote() << "ClientContext::saveLocalData: cannot delete" << path;
            return false;
        }
        qDebug() << "delete local data";
        return true;
    }
    qDebug().noquote().nospace() << "start write local data:" << localDataText(m_localData, true);

    // Written beside the old file and renamed over it only when complete, so
    // an interrupted or failed write leaves the stored items as they were.
    // The new file is not flushed to the disk before the rename (as QSaveFile
    // does): a flush waits for every pending write of the file system, other
    // programs' too, which on a busy disk held a login for a long while. The
    // rename still never shows a part-written file; ext4 writes a renamed
    // file's data before the rename itself, and elsewhere a power cut in the
    // seconds after a save may at worst ask the user to sign in again.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The temporary file lies in the target's own directory because rename cannot move a file
    // across file systems. Qt replaces the XXXXXX with a unique part.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        qWarning().noquote() << "ClientContext::saveLocalData: cannot write" << path << file.errorString();
        return false;
    }
    // The login it holds is for this account's eyes only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = utility::encryptString(localDataText(m_localData, false));
    QString failure;
    // The flush hands Qt's buffer to the system before the rename, otherwise the final name could
    // show an incomplete file. The plain rename call is used because it replaces an existing
    // target, which QFile::rename refuses to do.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        failure = file.errorString();
    } else if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << "ClientContext::saveLocalData: write failed" << path << failure;
        return false;
    }
    // Until this point each return lets QTemporaryFile delete its own file. After the rename the
    // data belongs to the final name, so the automatic removal is switched off.
    file.setAutoRemove(false);
    qDebug() << "write local data successed";
    return true;
}

void ClientContext::setUsign(const QString &usign, bool store)
{
    m_usign = usign;
    if (store) {
        setLocalData(QStringLiteral("usign"), usign);
    }
}

QString ClientContext::language() const
{
    // The user's own choice wins over the configured language, and the system's language is asked
    // only when both are empty.
    const QString local = localData(QStringLiteral("language"));
    if (!local.isEmpty()) {
        return local;
    }
    const QString configured = configParam(QStringLiteral("language"));
    return configured.isEmpty() ? uiLanguageOfLocale(QLocale::system()) : configured;
}

QString uiLanguageOfLocale(const QLocale &locale)
{
    // The interface languages come first (LANGUAGE, LC_MESSAGES, LANG on
    // Linux); the locale's own language where it names none.
    const QStringList languages = locale.uiLanguages();
    const QString first = languages.isEmpty() ? locale.name() : languages.first();
    // Just two results are possible: "zh-CN" gives "ch", while "de-DE" and "en-US" both give "en".
    return first.startsWith(QLatin1String("zh"), Qt::CaseInsensitive) ? QStringLiteral("ch") : QStringLiteral("en");
}

bool ClientContext::setLanguage(const QString &language)
{
    const QString lower = language.toLower();
    if (lower != QLatin1String("en") && lower != QLatin1String("ch")) {
        return false;
    }
    // Compared with the stored choice, not with language(): picking "en" for the first time is
    // stored and signalled even if the system's language already gave "en". Picking it again does
    // nothing. Case does not matter, as "EN" is lowered first.
    if (localData(QStringLiteral("language")) != lower) {
        setLocalData(QStringLiteral("language"), lower);
        emit signal_languageChanged(lower);
    }
    return true;
}

QString ClientContext::clientType() const
{
    const QString local = localData(QStringLiteral("clienttype"));
    return local.isEmpty() ? configParam(QStringLiteral("clienttype")) : local;
}

QString ClientContext::startPageUrl() const
{
    QString url = HostUrlCenter::instance()->url(QStringLiteral("startPageUrl"));
    const User *user = currentUser();
    // The login is added as a whole or not at all; if the id, the token or the mobile number is
    // missing, the page gets its plain address.
    if (!user || user->id().isEmpty() || user->token().isEmpty() || user->mobile().isEmpty()) {
        return url;
    }
    // An address that already has a query, such as "page?a=1", continues with "&token=", a plain
    // one starts with "?token=". The values are percent-encoded so that an "&" or "=" inside one
    // cannot split the query.
    url += url.contains(QLatin1Char('?')) ? QStringLiteral("&token=") : QStringLiteral("?token=");
    url += utility::percentEncode(user->token()) + QStringLiteral("&uid=") + utility::percentEncode(user->id()) +
           QStringLiteral("&mobile=") + utility::percentEncode(user->mobile());
    return url;
}

QString ClientContext::supportedStreamServices() const
{
    return QStringLiteral("zego;agora;rtc");
}

bool ClientContext::isNewScribble() const
{
    return configParam(QStringLiteral("newScribble")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool ClientContext::scribbleServerConfig(QString &serverUrl, QString &bucketName) const
{
    const bool newScribble = isNewScribble();
    serverUrl = configParam(newScribble ? QStringLiteral("newScribbleServerUrl") : QStringLiteral("scribbleServerUrl"));
    bucketName = configParam(QStringLiteral("ossBucketName"));
    return newScribble;
}

void ClientContext::loadVirtualDeviceNames()
{
    const QString path = appFilePath(QStringLiteral("vdnames.txt"));
    qDebug().noquote().nospace() << "ClientContext::loadVirtualDeviceNames: " << path;
    m_virtualDeviceVersion = 0;
    m_virtualDeviceNames.clear();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    // The first non-empty line is the version and the rest are names, so "3", "CamA", "CamB" on
    // separate lines give version 3 and two names. Lines must end in CR LF. If the first is not a
    // decimal number, the version stays 0 and the list empty, as reset above.
    QStringList names = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        return;
    }
    bool ok = false;
    const int version = names.first().toInt(&ok, 10);
    if (!ok) {
        return;
    }
    names.removeFirst();
    m_virtualDeviceVersion = version;
    m_virtualDeviceNames = names;
}

QString ClientContext::askInnerInstId()
{
    // Requires a current user, since the pointer is used unchecked; both callers test for one
    // first. The answer overwrites the stored id, so a direct call refreshes it where innerInstId
    // would return the old one.
    const User *user = currentUser();
    const QStringList ids = m_host->requestInnerInstId(user->token(), InnerInstIdTimeoutSeconds);
    const QString id = firstInstitution(ids);
    setConfigParam(QStringLiteral("innerInstId"), id);
    return id;
}

QString ClientContext::innerInstId()
{
    // The current class's institution comes first and is not stored, so it does not outlast the
    // class. Next comes the id kept from an earlier request, and only without one, and with a user
    // present, is the host asked.
    if (m_currentClass && m_currentClass->institutionId() != 0) {
        return QString::number(m_currentClass->institutionId());
    }
    const QString stored = configParam(QStringLiteral("innerInstId"));
    if (!stored.isEmpty() || !currentUser()) {
        return stored;
    }
    return askInnerInstId();
}

bool ClientContext::fetchCurrentUserConfigParams()
{
    const User *user = currentUser();
    if (!user) {
        return false;
    }
    const QHash<QString, QString> params = m_host->fetchUserConfigParams(
        m_appId, user->id(), user->type(), configParam(QStringLiteral("language")), user->token());
    // The keys of the previous answer go before the new one is looked at, so one user's addresses
    // do not stay in force for the next, even when the new answer is empty.
    for (const QString &key : qAsConst(m_userConfigKeys)) {
        m_configParams.remove(key);
    }
    m_userConfigKeys = params.keys();
    if (params.isEmpty()) {
        return false;
    }
    // This is the one parameter a user cannot do without: false here makes setCurrentUser drop the
    // user. The two addresses below are optional, and a missing one is only logged.
    if (!params.contains(QStringLiteral("businessServerUrl"))) {
        qCritical() << "ClientContext::fetchCurrentUserConfigParams: businessServerUrl lost";
        return false;
    }
    setConfigParam(QStringLiteral("businessServerUrl"), params.value(QStringLiteral("businessServerUrl")));
    for (const char *key : {"reportServerUrl", "uploadVideoServerUrl"}) {
        const QString name = QLatin1String(key);
        if (params.contains(name)) {
            setConfigParam(name, params.value(name));
        } else {
            qDebug().noquote().nospace() << "ClientContext::fetchCurrentUserConfigParams: " << name << " lost";
        }
    }
    return true;
}

bool ClientContext::fetchCurrentClassConfigParams()
{
    const User *user = currentUser();
    if (!user || !m_currentClass) {
        return false;
    }
    QString requestAppId = m_appId;
    QString roomType;
    // An institution class asks under its institution's id instead of the application's:
    // institution 25 with category "1vsN" sends "25" and room type "3". An experience lesson,
    // tested second, overrides both values. Other classes keep m_appId and an empty room type.
    if (m_currentClass->isInstitutionClass()) {
        requestAppId = QString::number(m_currentClass->institutionId());
        roomType = QString::number(m_currentClass->classType());
    }
    if (m_currentClass->isExperienceLesson()) {
        requestAppId = innerInstId();
        roomType = QString::number(m_currentClass->configClassType());
    }
    // Cleared before the request, so that a failed one cannot leave the previous class's address
    // in use.
    setConfigParam(QStringLiteral("imserverUrl"), QString());

    const QString language = configParam(QStringLiteral("language"));
    const QHash<QString, QString> params =
        m_host->fetchClassConfigParams(m_classMode == 3, requestAppId, m_currentClass->id(), user->id(), user->type(),
                                       language, user->token(), roomType, m_currentClass->teacherId());
    if (params.isEmpty()) {
        return false;
    }
    HostUrlCenter::instance()->followBusinessLine();

    // The previous class's keys are removed only once a new answer is there, so a failed request
    // leaves them in place. Without the removal, a parameter the new class does not have would
    // keep its old value.
    for (const QString &key : qAsConst(m_classConfigKeys)) {
        m_configParams.remove(key);
    }
    m_classConfigKeys = params.keys();
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        m_configParams.insert(it.key(), it.value());
    }

    const QString environment = configParam(QStringLiteral("evniornment"));
    // The local files may override the server's answer only in these two environments. They must
    // be read before the steps below, which work on the final values of the record, stream and
    // small class settings.
    if (environment == QLatin1String("test") || environment == QLatin1String("develop")) {
        loadLocalTestConfig(QStringLiteral("class_config.ini"));
        if (m_classMode == 4 && m_currentClass->isInstitutionClass()) {
            loadTestStudents(QStringLiteral("studentlist.txt"));
        }
    }
    mergeRecordServerUrls();
    m_streamSdkOptions = configParam(QStringLiteral("streamSdkOptions")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // setCurrentClass already ran this setup, but before the class's own parameters had arrived;
    // the student limit and the kind are now worked out again from them. In other modes the kind
    // is emptied so that none is left from before.
    if (m_classMode == 4) {
        setupSmallClassMode();
    } else {
        m_smallClassMode.clear();
    }
    m_host->classConfigLoaded();
    return true;
}

void ClientContext::mergeRecordServerUrls()
{
    const QString recordKey = QStringLiteral("recordServerUrl");
    const QString listKey = QStringLiteral("recordServerUrls");
    if (!m_configParams.contains(recordKey)) {
        return;
    }
    const QString url = configParam(recordKey);
    if (!m_configParams.contains(listKey)) {
        setConfigParam(listKey, url);
        return;
    }
    const QString list = configParam(listKey);
    if (list.contains(url)) {
        return;
    }
    // The single address goes to the front: "a" with the list "b;c" gives "a;b;c". With no list,
    // or an empty one, it becomes the whole list.
    setConfigParam(listKey, list.isEmpty() ? url : url + QLatin1Char(';') + list);
}

void ClientContext::loadLocalTestConfig(const QString &fileName)
{
    const QString path = appFilePath(fileName);
    qDebug().noquote().nospace() << "ClientContext::loadLocalTestConfig: " << path;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    qDebug().noquote().nospace() << "--" << utility::maskSecrets(text);
    const QHash<QString, QString> values = JsonReader(text).toStringHash();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString key = it.key().trimmed();
        // A leading "-" switches an entry off without deleting it from the file.
        if (key.startsWith(QLatin1Char('-'))) {
            continue;
        }
        setConfigParam(key, it.value());
        // Recorded like a fetched key, so the next successful class fetch removes the test value
        // too.
        if (!m_classConfigKeys.contains(key)) {
            m_classConfigKeys.append(key);
        }
    }
}

void ClientContext::loadTestStudents(const QString &fileName)
{
    const QString path = appFilePath(fileName);
    qDebug().noquote().nospace() << "ClientContext::loadTestStudents: " << path;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    qDebug().noquote().nospace() << "--" << text;
    JsonReader reader(text);
    const qint64 base = reader.getString(QStringLiteral("studentIdbase")).toLongLong();
    const QStringList names =
        reader.getString(QStringLiteral("studentNames")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QList<QVariantMap> students;
    // Ids count up from the base: "1000" with the names "Ann;Bob" gives 1000 to Ann and 1001 to
    // Bob. Empty names are dropped before the count and use up no id; a base that is not a number
    // counts as 0.
    for (int i = 0; i < names.size(); ++i) {
        students.append(
            QVariantMap{{QStringLiteral("id"), QString::number(base + i)}, {QStringLiteral("name"), names.at(i)}});
    }
    if (!students.isEmpty()) {
        UserManager::instance()->setStudentList(students);
    }
}

ChatWebView *ClientContext::chatWebView() const
{
    // The host is already null here while it is being destroyed, because unique_ptr::reset empties
    // the pointer before it deletes the object. A call made during that time gets null instead of
    // a half-destroyed service; the getters below do the same.
    return m_host ? m_host->chatWebView() : nullptr;
}

void ClientContext::setChatWebView(ChatWebView *view)
{
    m_host->setChatWebView(view);
}

BusinessService *ClientContext::businessService() const
{
    return m_host ? m_host->businessService() : nullptr;
}

ClassController *ClientContext::classController() const
{
    return m_host ? m_host->classController() : nullptr;
}

QSharedPointer<ClassReward> ClientContext::classReward() const
{
    return m_host ? m_host->classReward() : QSharedPointer<ClassReward>();
}

PluginContext *ClientContext::pluginContext() const
{
    return m_host ? m_host->pluginContext() : nullptr;
}

User *ClientContext::currentUser() const
{
    return m_currentUser.data();
}

void ClientContext::setCurrentUser(const QString &userJson)
{
    qDebug().noquote() << "ClientContext::setCurrentUser:" << utility::maskSecrets(userJson);
    // The user cannot change while a class is current; the call is then dropped without a signal,
    // so clearCurrentClass has to come first.
    if (m_currentClass) {
        qDebug() << "-- current classroom not exit";
        return;
    }
    if (m_currentUser) {
        m_currentUser = nullptr;
        m_localData.remove(QStringLiteral("user"));
        qDebug() << "-- remove old current user";
    }
    // An empty text signs the user out: the user list and the stored entry are cleared and the
    // change is published, but signal_currentUserSet is not emitted.
    if (userJson.isEmpty()) {
        UserManager::instance()->clear();
        m_localData.remove(QStringLiteral("user"));
        publishCurrentUserAndClass();
        return;
    }
    m_currentUser = UserManager::instance()->setCurrentUser(userJson);
    setLocalData(QStringLiteral("user"), userJson);
    // On failure the user is dropped, yet the "user" entry written just above stays in the local
    // data, so a later start can try the same login again. An explicit sign-out removes it.
    if (!fetchCurrentUserConfigParams()) {
        qCritical() << "--failed to fetch current user config params";
        UserManager::instance()->clear();
        m_currentUser = nullptr;
        publishCurrentUserAndClass();
        return;
    }
    // The host hears first and the signal goes out last, so its receivers find the user already
    // published.
    m_host->userBecameCurrent(*m_currentUser);
    publishCurrentUserAndClass();
    emit signal_currentUserSet();
}

void ClientContext::updateUserInfo()
{
    if (!m_currentUser) {
        return;
    }
    setLocalData(QStringLiteral("user"), m_currentUser->toJsonText());
    saveLocalData();
}

User *ClientContext::userFromClassJson(const QString &classJson)
{
    JsonReader reader(classJson);
    const QString userId = reader.getString(QStringLiteral("userID"));
    const QString userName = reader.getString(QStringLiteral("userName"));
    if (userId.isEmpty()) {
        return nullptr;
    }
    return UserManager::instance()->setLocalUser(userId, userName, QStringLiteral("student"), QString(), QString(),
                                                 QString(), QString(), QString());
}

void ClientContext::setCurrentClass(const QString &classJson)
{
    // The old record is destroyed before the new one is built, so the two never exist side by
    // side. Pointers to the old one are invalid from here on.
    m_currentClass.reset();
    m_currentClass = std::make_unique<ClassEntry>(classJson);
    m_smallClassMode.clear();
    // Must come before the fetch below, which passes on whether the mode is 3 and sets up small
    // classes by mode 4.
    setClassMode(m_currentClass->category());
    m_institutionId = m_currentClass->institutionId();
    m_runtimeInfo->setCurrentClassId(m_currentClass->lessonId());
    // A category "1" class can be entered without a login: its own JSON names the user, who
    // becomes a student. Without this the fetch below would fail for lack of a user. The user is
    // not put into the local data here, so the next start does not restore it.
    if (!m_currentUser && m_currentClass->category() == QLatin1String("1")) {
        if (User *user = userFromClassJson(classJson)) {
            m_currentUser = user;
            m_host->setLocalStreamUserId(user->id());
        }
    }
    // A user without a token who came by a command gets a light-weight class. An unknown status is
    // raised to waiting so that isActive() is true; a status the JSON did give is kept. The
    // marking precedes the fetch because it also ends treatment as an experience lesson there.
    if (m_currentUser && m_currentUser->token().isEmpty() && !m_currentClass->command().isEmpty()) {
        m_currentClass->markLiteWeight();
        if (m_currentClass->status() == ClassEntry::StatusUnknown) {
            m_currentClass->setStatus(ClassEntry::StatusWaiting);
        }
        m_host->useStudentClassController();
    }
    // A class whose parameters cannot be fetched is not kept: it is dropped and the change
    // published, without signal_currentClassSet. Callers learn the outcome from currentClass(), as
    // nothing is returned.
    if (!fetchCurrentClassConfigParams()) {
        m_currentClass.reset();
        publishCurrentUserAndClass();
        return;
    }
    m_host->classBecameCurrent(m_currentClass.get(), m_classMode);
    publishCurrentUserAndClass();
    emit signal_currentClassSet();
}

void ClientContext::setPluginContext(std::unique_ptr<PluginContext> &&context)
{
    m_host->setPluginContext(std::move(context));
}

void ClientContext::clearCurrentClass()
{
    qDebug() << "ClientContext::clearCurrentClass";
    m_currentClass.reset();
    publishCurrentUserAndClass();
}

bool ClientContext::reJoinCurrentClassRoom()
{
    qDebug() << "ClientContext::reJoinCurrentClassRoom";
    // Asks anew instead of using the id stored earlier, so the fetch below works with a fresh one
    // unless the class names its own institution.
    if (m_currentClass && m_currentClass->isExperienceLesson() && currentUser()) {
        askInnerInstId();
    }
    if (fetchCurrentClassConfigParams()) {
        return true;
    }
    m_currentClass.reset();
    publishCurrentUserAndClass();
    return false;
}

bool ClientContext::isReadyForClass() const
{
    return !m_appId.isEmpty() && m_currentUser && m_currentUser->isValid() && m_currentClass &&
           m_currentClass->isValid();
}

void ClientContext::publishCurrentUserAndClass()
{
    m_host->publishCurrentUserAndClass();
}

void ClientContext::setClassMode(const QString &category)
{
    // Category codes and modes are different numbers: category "1" is a large class and gives mode
    // 3, while "1vs1" falls through to mode 1 with one student. The comparison is case-sensitive,
    // and an empty category also ends in mode 1.
    if (category == QLatin1String("1vsN") || category == QLatin1String("3")) {
        m_classMode = 2;
        m_host->setMaxStudentCount(6);
    } else if (category == QLatin1String("smallClass") || category == QLatin1String("7")) {
        m_classMode = 4;
        setupSmallClassMode();
    } else if (category == QLatin1String("largeClass") || category == QLatin1String("1") ||
               category == QLatin1String("2")) {
        m_classMode = 3;
        m_host->setMaxStudentCount(0);
    } else if (category == QLatin1String("IBL")) {
        m_classMode = 1000;
        m_host->setMaxStudentCount(0);
    } else {
        m_classMode = 1;
        m_host->setMaxStudentCount(1);
    }
}

void ClientContext::setupSmallClassMode()
{
    m_host->setMaxStudentCount(smallClassMaxStudent());
    // The classroom acts on "super" and "partial" (the ranking page, the
    // students' streams relayed by the teacher); any other kind is "all".
    const QString key = QStringLiteral("smallClassMode");
    const QString kind = configParam(key);
    if (kind != QLatin1String("super") && kind != QLatin1String("partial")) {
        // Written back into the configuration, not just into m_smallClassMode, so that readers of
        // the parameter see "all" as well.
        setConfigParam(key, QStringLiteral("all"));
    }
    m_smallClassMode = configParam(key);
}

int ClientContext::smallClassMaxStudent() const
{
    // A missing or non-numeric setting reads as 0 and so counts as not configured. "40" gives 40
    // for every kind; without it "super" gives 32 and the rest 16.
    const int configured = configParam(QStringLiteral("smallClassMaxStudent")).toInt();
    if (configured != 0) {
        return configured;
    }
    return configParam(QStringLiteral("smallClassMode")) == QLatin1String("super") ? 32 : 16;
}

QString ClientContext::streamService() const
{
    return m_host->streamService();
}

void ClientContext::setStreamService(const QString &name)
{
    m_host->setStreamService(name);
}

void ClientContext::setTeacherOnline(bool present, const QString &reason)
{
    m_runtimeInfo->updateTeacherPresence(present, reason);
}

User *currentContextUser()
{
    // Can be called before initialize and after uninitialize, when there is no context and the
    // result is null; the class getter below behaves alike.
    ClientContext *context = ClientContext::instance();
    return context ? context->currentUser() : nullptr;
}

ClassEntry *currentContextClass()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->currentClass() : nullptr;
}
