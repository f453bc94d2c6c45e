/*
 * Turns the start arguments into the app id, user and class held by the ClientContext singleton,
 * then logs that user in. The configured start mode picks between reading one class link and
 * reading console options; both ways store what they find in the context and return only success
 * or failure. Entering the class reads everything back from the context, so it has to run after
 * the parsing. The scrubbing step works on the raw argv memory instead and destroys its text, so
 * it must come after the last reader of the arguments.
 */
#include "app/commandline.h"

#include "app/appentry.h"
#include "model/classentry.h"
#include "app/classlink.h"
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "app/dialogenterclassroom.h"
#include "business/businessparams.h"
#include "business/businessservice.h"
#include "business/resultstatus.h"
#include "model/user.h"
#include "foundation/fileutils.h"
#include "foundation/secretmask.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr int kLoginTimeoutSeconds = 10;

// The checks run left to right, so a missing context, user or class ends the test before isValid()
// is called on a null pointer. The user only has to exist, while the class must also be valid.
bool hasUserAndClass(const ClientContext *context)
{
    return context && context->currentUser() && context->currentClass() && context->currentClass()->isValid();
}

// The option names whose values are secret or hold one (the user record
// holds the token).
const char *const SecretOptions[] = {"user", "password", "token"};

// The option name of "--name", "--name=value", "-name" or "-name=value"; empty
// for anything else.
QByteArray optionName(const QByteArray &argument)
{
    // A positional argument such as a class link has no leading dash. It comes back with an empty
    // name, and the caller then examines it as free text.
    if (!argument.startsWith('-')) {
        return QByteArray();
    }
    // "--token=abc" loses two characters and is cut at the equals sign, giving "token"; "-token"
    // loses one and gives the same. A lone "-" or "--" leaves an empty name.
    const QByteArray body = argument.mid(argument.startsWith("--") ? 2 : 1);
    const int equals = body.indexOf('=');
    return equals < 0 ? body : body.left(equals);
}

// The comparison is exact and case-sensitive, so an option must be listed in SecretOptions in the
// spelling used on the command line.
bool isSecretOption(const QByteArray &name)
{
    for (const char *secret : SecretOptions) {
        if (name == secret) {
            return true;
        }
    }
    return false;
}

// Stops at the terminating zero and leaves it in place. An offset equal to the text's length
// writes nothing, as for "--token=" with offset 8; a larger one would run past the argument.
void overwrite(char *text, int from)
{
    for (char *at = text + from; *at; ++at) {
        *at = '*';
    }
}

} // namespace

void scrubSecretArguments(int argc, char **argv)
{
    // Carries one fact from one argument to the next: the previous one was a secret option without
    // "=", so its value is the argument that comes now.
    bool valueFollows = false;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        // A deep copy, so the name and the position of the equals sign still come from the
        // original text while argv[i] is being overwritten.
        const QByteArray argument(argv[i]);
        // The value is blanked whole, whatever it looks like. In "--token --user x" the text
        // "--user" is therefore taken as the token's value, and "x" is examined on its own.
        if (valueFollows) {
            valueFollows = false;
            overwrite(argv[i], 0);
            continue;
        }
        const QByteArray name = optionName(argument);
        const int equals = argument.indexOf('=');
        if (!name.isEmpty() && isSecretOption(name)) {
            // For "--password=ab" the equals sign is at 10, so writing starts at 11 and leaves
            // "--password=**". Without an equals sign nothing is written here and the next
            // argument is blanked.
            valueFollows = equals < 0;
            if (equals >= 0) {
                overwrite(argv[i], equals + 1);
            }
            continue;
        }
        const QString text = QString::fromLocal8Bit(argument);
        if (classlink::hasClassLinkScheme(QUrl(text))) {
            overwrite(argv[i], argument.indexOf(':') + 1);
        } else if (utility::maskSecrets(text) != text) {
            // maskSecrets() serves only as a test here. Its result may differ in length and could
            // not be written back in place, so the bytes are starred instead; a "name=" in front
            // stays readable.
            overwrite(argv[i], equals >= 0 ? equals + 1 : 0);
        }
    }
}

bool parseCommandLine(QApplication *app)
{
    ClientContext *context = ClientContext::instance();
    if (context->configParam(QStringLiteral("startMode")) == QLatin1String("web")) {
        qDebug() << "parseCommandLineFromWeb:web mode";
        // The program name counts as one argument, so fewer than two means no link was given. The
        // start mode is then changed to "isolated" for everything that reads it later, and the
        // start goes on.
        if (QCoreApplication::arguments().size() < 2) {
            context->setConfigParam(QStringLiteral("startMode"), QStringLiteral("isolated"));
            qDebug() << "change mode to isolated";
            return true;
        }
        return parseCommandLineFromWeb(app);
    }
    return parseCommandLineFromConsole(app);
}

bool parseCommandLineFromWeb(QApplication *)
{
    const QStringList arguments = QCoreApplication::arguments();
    qDebug().nospace() << "arg num: " << arguments.size();
    if (arguments.size() < 2) {
        return false;
    }
    return parseClassLink(arguments.at(1));
}

// Each value is stored as soon as it is read: app id, signature, user, then class. A false return
// does not take back what was stored before the failing item.
bool parseClassLink(const QString &argument)
{
    qDebug().noquote() << "CommandLineFromWeb arg:" + classlink::maskedForLog(argument);
    if (argument.isEmpty()) {
        return false;
    }
    const QUrl url(argument);
    if (!classlink::hasClassLinkScheme(url)) {
        qDebug() << "--parseCommandLineFromWeb ovcr fail";
        qDebug().noquote() << "--parseCommandLineFromWeb scheme:" + url.scheme();
        qDebug().noquote() << "--parseCommandLineFromWeb appname:" +
                                  (gAppName.isEmpty() ? utility::appName() : gAppName);
        return false;
    }
    // A link with nothing but the scheme simply starts the program: it succeeds and leaves user
    // and class as they were.
    if (!url.hasQuery()) {
        return true;
    }
    ClientContext *context = ClientContext::instance();
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("app"))) {
        const QString app = query.queryItemValue(QStringLiteral("app"));
        // Two single quotes stand for "no app id"; the id already in the context is kept then.
        if (app != QLatin1String("''")) {
            qDebug().noquote() << "--app:" + app;
            context->setAppId(classlink::itemJson(app));
        }
    }
    if (query.hasQueryItem(QStringLiteral("usign"))) {
        const QString usign = classlink::itemJson(query.queryItemValue(QStringLiteral("usign")));
        // Only the presence of the signature is logged, as three stars, not its text.
        qDebug().noquote() << "--usign:" + QString(usign.isEmpty() ? QString() : QStringLiteral("***"));
        context->setUsign(usign, true);
    }
    const QString encodeData = query.queryItemValue(QStringLiteral("encodedata"));
    qDebug().noquote() << "--encodedata:" + encodeData;
    // Only the exact text "1" switches decoding on; a missing item reads as an empty string and
    // means plain records.
    const bool encoded = encodeData == QLatin1String("1");
    if (query.hasQueryItem(QStringLiteral("user"))) {
        const QString user = classlink::decodeRecordItem(query.queryItemValue(QStringLiteral("user")), encoded);
        qDebug().noquote() << utility::maskSecrets(QStringLiteral("--user:") + user);
        context->setCurrentUser(user);
        // The result of the parsing is read back from the context. A link without a user item
        // passes, but one whose user does not yield a valid record ends the start.
        if (!context->currentUser() || !context->currentUser()->isValid()) {
            qCritical() << "ParseCommandLineFromWeb: user info parse error";
            return false;
        }
    }
    if (query.hasQueryItem(QStringLiteral("class"))) {
        const QString classJson = classlink::decodeRecordItem(query.queryItemValue(QStringLiteral("class")), encoded);
        qDebug().noquote() << "--class:" + classJson;
        context->setCurrentClass(classJson);
        if (!context->currentClass() || !context->currentClass()->isValid()) {
            qCritical() << "ParseCommandLineFromWeb: class info parse error";
            return false;
        }
    }
    return true;
}

bool parseCommandLineFromConsole(QApplication *app)
{
    QCommandLineParser parser;
    // The last constructor argument names a value, which makes the parser demand one: "--app"
    // alone is a parser error.
    const QCommandLineOption appOption(QStringLiteral("app"), QString(), QStringLiteral("app"));
    const QCommandLineOption userOption(QStringLiteral("user"), QString(), QStringLiteral("userInfo"));
    const QCommandLineOption classOption(QStringLiteral("class"), QString(), QStringLiteral("classInfo"));
    parser.addOption(appOption);
    parser.addOption(userOption);
    parser.addOption(classOption);
    parser.process(*app);
    ClientContext *context = ClientContext::instance();
    if (parser.isSet(appOption)) {
        context->setAppId(parser.value(appOption));
        qDebug().noquote() << "parseCommandLineFromConsole setAppId:" + parser.value(appOption);
    }
    if (parser.isSet(userOption)) {
        // Unlike the link's records, these are not checked here; hasUserAndClass() tests them
        // later, before the login.
        context->setCurrentUser(parser.value(userOption));
    }
    if (parser.isSet(classOption)) {
        context->setCurrentClass(parser.value(classOption));
    }
    return true;
}

bool enterClassRoom(QApplication *)
{
    ClientContext *context = ClientContext::instance();
    if (!context->isReadyForClass()) {
        DialogEnterClassRoom dialog;
        // The dialog's result is not looked at. Its OK button writes the user and the class to the
        // context, and the check below decides whether they are there, so cancelling counts as a
        // failure unless both were already known.
        dialog.exec();
    }
    if (!hasUserAndClass(context)) {
        uninitializeClientContext();
        return false;
    }
    const ClassEntry *entry = context->currentClass();
    const User *user = context->currentUser();
    qDebug().noquote() << "roomId:" + entry->lessonId();
    qDebug().noquote() << "actorName:" + user->name();
    qDebug().noquote() << "actorType:" + user->type();
    LoginParams params;
    params.appId = context->appId();
    params.userId = user->id();
    params.userName = user->name();
    params.userType = user->type();
    params.token = user->token();
    params.expiresIn = user->expiresIn();
    const ResultStatus result = context->businessService()->login(params, kLoginTimeoutSeconds);
    // Status 1 is the one success value; with any other the context is uninitialised before the
    // start is given up.
    if (result.status == 1) {
        return true;
    }
    qDebug() << "login failed ";
    uninitializeClientContext();
    return false;
}
