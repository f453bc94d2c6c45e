#include "widgets/uiresourcemanager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

UiResourceManager::UiResourceManager()
{
    // The table files live in a resource of the static library, which the
    // linker would otherwise leave out.
    Q_INIT_RESOURCE(uitables);
}

UiResourceManager *UiResourceManager::instance()
{
    static UiResourceManager *const manager = new UiResourceManager();
    return manager;
}

void UiResourceManager::loadStringTable(const QString &path)
{
    loadJsonTable(path, m_strings);
}

void UiResourceManager::loadJsonTable(const QString &path, Table &table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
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
        table.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
    }
}

QString UiResourceManager::getString(const QString &key) const
{
    return m_strings.value(key);
}
