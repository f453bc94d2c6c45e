// Stand-in of the gateway helper program "Relaybay": it registers its window
// "RBMainWindow" on the window-message bus and serves the client's commands.
//
//   Relaybay hux --config=<configuration in single-quote form> [--answer=<mode>]
//
// Command 3 replaces the configuration (JSON with double quotes). Command 14
// ("<folder>,<name>") takes the PDF file of the folder, puts it to the
// storage address "httpUploadUrl" of the configuration as "<name>.pdf" and
// answers the client's window "srcWnd" (default "HuxWindow") with copy data
// of kind 2003: the success flag as dwData and "<file name>,<url>". Command
// 2000 ("eixt") ends the program.
//
// --answer chooses how command 14 is answered, for the client's failure
// paths: "ok" (default), "fail" (flag 0 and the reason), "nocomma" (flag 1
// and a text without a comma) or "none" (no answer at all). Started with no
// arguments at all it runs with an empty configuration.
//
// Journal: "relaybay-journal.txt" beside the program, appended and flushed at
// once, one line per event:
//   <ms since the epoch> start <configuration as compact JSON>
//   <ms since the epoch> command <number> <payload in hex, "-" when empty>
//
// Control hook, for tests: the file "Relaybay.control" beside the program,
// one setting a line: "window-delay <ms>" registers the window only after
// that long; "window none" never registers it; "silent" takes commands but
// answers none; "exit-at-start" ends the program with code 1 right after its
// start line, as a gateway that cannot start does.
#include "platform/os/windowbus.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr quintptr kConfigCommand = 3;
constexpr quintptr kUploadCommand = 14;
constexpr quintptr kExitCommand = 2000;
constexpr quintptr kUploadAnswer = 2003;
constexpr int kUploadTimeoutMs = 30000;

// The configuration arrives either as the start argument, whose double quotes
// the client turned into single ones, or as command 3 with double quotes.
QJsonObject parseConfig(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1Char('"'));
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The payload's text up to its terminating zero byte.
QString payloadText(const QByteArray &data)
{
    const int end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

void journal(const QByteArray &line)
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/relaybay-journal.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' + line + '\n');
    }
}

class Gateway : public QObject
{
public:
    Gateway(const QJsonObject &config, const QString &answerMode)
        : m_config(config)
        , m_answerMode(answerMode)
    {
        journal("start " + QJsonDocument(config).toJson(QJsonDocument::Compact));
    }

    bool showWindow()
    {
        m_endpoint = std::make_unique<platform::os::WindowEndpoint>(QString(), QStringLiteral("RBMainWindow"));
        // The client waits until the slot has run: the work itself is queued.
        connect(m_endpoint.get(), &platform::os::WindowEndpoint::signal_copyData, this,
                [this](quint64, quint64 command, const QByteArray &data) {
                    journal("command " + QByteArray::number(command) + ' ' +
                            (data.isEmpty() ? QByteArray("-") : data.toHex()));
                    QTimer::singleShot(0, this, [this, command, data] { handle(command, data); });
                });
        return m_endpoint->isListening();
    }

private:
    void handle(quint64 command, const QByteArray &data)
    {
        const QString text = payloadText(data);
        qInfo().noquote() << "Relaybay: command" << command << text;
        switch (command) {
        case kConfigCommand:
            m_config = parseConfig(text);
            break;
        case kUploadCommand:
            upload(text);
            break;
        case kExitCommand:
            QCoreApplication::quit();
            break;
        default:
            break;
        }
    }

    void upload(const QString &text)
    {
        const int comma = text.lastIndexOf(QLatin1Char(','));
        if (comma < 0) {
            answer(false, QByteArrayLiteral("bad command"));
            return;
        }
        const QDir folder(text.left(comma));
        const QString name = text.mid(comma + 1);
        const QFileInfoList pdfs =
            folder.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden, QDir::Time);
        const QString base = m_config.value(QStringLiteral("httpUploadUrl")).toString();
        if (pdfs.isEmpty() || base.isEmpty() || name.isEmpty()) {
            answer(false, QByteArrayLiteral("nothing to upload"));
            return;
        }
        auto *file = new QFile(pdfs.constFirst().absoluteFilePath(), this);
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            answer(false, QByteArrayLiteral("unreadable"));
            return;
        }
        const QString fileName = name + QStringLiteral(".pdf");
        const QUrl url(base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/pdf"));
        request.setTransferTimeout(kUploadTimeoutMs);
        QNetworkReply *reply = m_network.put(request, file);
        file->setParent(reply);
        connect(reply, &QNetworkReply::finished, this, [this, reply, fileName, url] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                answer(false, reply->errorString().toUtf8());
                return;
            }
            answer(true, (fileName + QLatin1Char(',') + url.toString()).toUtf8());
        });
    }

    void answer(bool success, const QByteArray &text)
    {
        if (m_answerMode == QLatin1String("none") || m_answerMode == QLatin1String("silent")) {
            return;
        }
        QByteArray data = text;
        if (m_answerMode == QLatin1String("fail")) {
            success = false;
        } else if (m_answerMode == QLatin1String("nocomma")) {
            data.replace(',', ' ');
        }
        data.append('\0');
        QString title = m_config.value(QStringLiteral("srcWnd")).toString();
        if (title.isEmpty()) {
            title = QStringLiteral("HuxWindow");
        }
        const quintptr client = platform::os::findWindow(QString(), title);
        if (!client || platform::os::sendCopyData(client, success ? 1 : 0, data, 60000, kUploadAnswer) !=
                           platform::os::SendResult::Delivered) {
            qWarning().noquote() << "Relaybay: the answer did not reach" << title;
        }
    }

    QJsonObject m_config;
    QString m_answerMode;
    std::unique_ptr<platform::os::WindowEndpoint> m_endpoint;
    QNetworkAccessManager m_network;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("configuration"),
                                          QStringLiteral("text"));
    const QCommandLineOption answerOption(QStringLiteral("answer"), QStringLiteral("ok, fail, nocomma or none"),
                                          QStringLiteral("mode"), QStringLiteral("ok"));
    parser.addOption(configOption);
    parser.addOption(answerOption);
    parser.process(app);

    int windowDelayMs = 0;
    bool withWindow = true;
    bool exitAtStart = false;
    QString answerMode = parser.value(answerOption);
    QFile control(QCoreApplication::applicationDirPath() + QStringLiteral("/Relaybay.control"));
    if (control.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QString &line : QString::fromUtf8(control.readAll()).split(QLatin1Char('\n'))) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() == 2 && words.at(0) == QLatin1String("window-delay")) {
                windowDelayMs = words.at(1).toInt();
            } else if (words == QStringList{QStringLiteral("window"), QStringLiteral("none")}) {
                withWindow = false;
            } else if (words == QStringList{QStringLiteral("silent")}) {
                answerMode = QStringLiteral("silent");
            } else if (words == QStringList{QStringLiteral("exit-at-start")}) {
                exitAtStart = true;
            }
        }
    }

    Gateway gateway(parseConfig(parser.value(configOption)), answerMode);
    if (exitAtStart) {
        return 1;
    }
    if (withWindow) {
        QTimer::singleShot(windowDelayMs, &gateway, [&gateway] {
            if (!gateway.showWindow()) {
                qCritical("Relaybay: the window could not be registered");
                QCoreApplication::exit(1);
            }
        });
    }
    return app.exec();
}
