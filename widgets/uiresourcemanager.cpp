/*
 * Fills three key-to-text tables from JSON files in the program's resources and answers lookups
 * from them. loadUiTables must run before the getters are of use: until then, and for unknown
 * keys, strings and backgrounds come back empty and dimensions as the caller's default. HTML
 * templates bypass the tables and are read from the resources on each call.
 */
#include "widgets/uiresourcemanager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kTableFolder = QStringLiteral(":/json/scripts/");

// The language's table file, or the Chinese one when the language has none.
QString languageFile(const QString &stem, const QString &language)
{
    const QString path = kTableFolder + stem + QLatin1Char('-') + language + QStringLiteral(".json");
    return QFile::exists(path) ? path : kTableFolder + stem + QStringLiteral("-ch.json");
}

} // namespace

UiResourceManager::UiResourceManager()
{
    // The table files, images and style sheets live in resources of the static
    // library, which the linker would otherwise leave out.
    Q_INIT_RESOURCE(uitables);
    Q_INIT_RESOURCE(uiresources);
}

UiResourceManager *UiResourceManager::instance()
{
    // Created on first use and never deleted, so the pointer stays valid until the process ends.
    static UiResourceManager *const manager = new UiResourceManager();
    return manager;
}

void UiResourceManager::loadUiTables(const QString &language)
{
    loadBackgroundTable(kTableFolder + QStringLiteral("background.json"));
    loadDimenTable(kTableFolder + QStringLiteral("dimen.json"));
    const QString effective = language.isEmpty() ? QStringLiteral("ch") : language;
    loadStringTable(languageFile(QStringLiteral("string"), effective));
    // Loaded second into the same table, so its entries replace those of the string file with the
    // same key. Loading another language does not empty the table either: keys absent from the new
    // files keep their earlier text.
    loadStringTable(languageFile(QStringLiteral("mutable-string"), effective));
}

void UiResourceManager::loadBackgroundTable(const QString &path)
{
    loadJsonTable(path, m_backgrounds);
}

void UiResourceManager::loadDimenTable(const QString &path)
{
    loadJsonTable(path, m_dimens);
}

void UiResourceManager::loadStringTable(const QString &path)
{
    loadJsonTable(path, m_strings);
}

void UiResourceManager::loadJsonTable(const QString &path, Table &table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened or parsed leaves the table as it was, without a report to
        // the caller.
        return;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A value that is not a JSON string is stored as empty text. Dimensions must therefore be
        // written as "12" and not as 12, which getDimen would return as 0.
        table.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
    }
}

QString UiResourceManager::getString(const QString &key) const
{
    return m_strings.value(key);
}

QString UiResourceManager::getBackground(const QString &key) const
{
    return m_backgrounds.value(key);
}

int UiResourceManager::getDimen(const QString &key, int defaultValue) const
{
    const auto it = m_dimens.constFind(key);
    if (it == m_dimens.constEnd()) {
        return defaultValue;
    }
    // The default covers only a missing key: a stored text that is not a whole number, such as
    // "12px", gives 0.
    return it.value().toInt(nullptr, 10);
}

QString UiResourceManager::loadHtmlTemplate(const QString &name)
{
    QFile file(QStringLiteral(":/html/htmls/%1.html").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}
