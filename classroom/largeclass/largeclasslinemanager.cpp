/*
 * Turns the JSON answer with the class's CDN lines into a list sorted by weight and drives one
 * player from it. Parsing only replaces the list: a stream already running keeps its address until
 * the next play or change of line, and both of those note the address before handing it to the
 * player. A player has to be set first; without one the two calls return and leave the noted line
 * as it was.
 */
#include "classroom/largeclass/largeclasslinemanager.h"

#include "stream/playeradapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

LargeClassLineManager *s_manager = nullptr;

} // namespace

void BackupLines::addLine(const BackupLine &line)
{
    for (int i = 0; i < m_lines.size(); ++i) {
        // The strict comparison puts a new line behind those of equal weight. With weights 10 and
        // 5 stored, another 10 goes in at index 1, and a 3 passes the loop and is appended.
        if (m_lines.at(i).weight < line.weight) {
            m_lines.insert(i, line);
            return;
        }
    }
    m_lines.append(line);
}

QStringList BackupLines::urls() const
{
    QStringList result;
    result.reserve(m_lines.size());
    for (const BackupLine &line : m_lines) {
        result.append(line.url);
    }
    return result;
}

LargeClassLineManager *LargeClassLineManager::create()
{
    if (!s_manager) {
        s_manager = new LargeClassLineManager();
    }
    return s_manager;
}

LargeClassLineManager *LargeClassLineManager::instance()
{
    return s_manager;
}

void LargeClassLineManager::parseBackupLines(const QString &linesJson)
{
    qInfo() << "LargeClassLineManager::parseBackupLines";
    m_linesAnswer = linesJson;
    m_backupLines.clear();
    const QJsonDocument document = QJsonDocument::fromJson(linesJson.toUtf8());
    if (!document.isObject()) {
        return;
    }
    const QJsonArray list = document.object().value(QLatin1String("new_pull_list")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject item = value.toObject();
        BackupLine line;
        // A missing field, or one of the wrong type, becomes 0 or an empty string and the entry is
        // still added.
        line.lineId = item.value(QLatin1String("lineid")).toInt(0);
        line.url = item.value(QLatin1String("url")).toString();
        line.supplier = item.value(QLatin1String("supplier")).toInt(0);
        line.weight = item.value(QLatin1String("weight")).toInt(0);
        line.type = item.value(QLatin1String("type")).toString();
        line.name = item.value(QLatin1String("name")).toString();
        m_backupLines.addLine(line);
    }
}

void LargeClassLineManager::setPlayer(PlayerAdapter *player)
{
    m_player = player;
}

void LargeClassLineManager::playStream(const QString &streamUrl)
{
    if (!m_player) {
        return;
    }
    const QStringList urls = m_backupLines.urls();
    // The heaviest line wins over the caller's address, which counts only while the list is empty.
    m_currentLine = urls.isEmpty() ? streamUrl : urls.first();
    m_player->setStreamUrl(m_currentLine, 3);
    m_player->playStream();
}

void LargeClassLineManager::changeToLine(const QString &lineUrl)
{
    qInfo().noquote() << "LargeClassLineManager::changeToLine:" + lineUrl.left(512);
    if (!m_player || lineUrl.isEmpty()) {
        return;
    }
    m_currentLine = lineUrl;
    m_player->stopStream();
    m_player->setStreamUrl(lineUrl, 3);
    m_player->playStream();
}

int LargeClassLineManager::lineSupplier(const QString &lineUrl) const
{
    for (const BackupLine &line : m_backupLines.lines()) {
        if (line.url == lineUrl) {
            return line.supplier;
        }
    }
    return 0;
}

void LargeClassLineManager::resetPlayback()
{
    // The backup lines stay, so a later playStream() starts again from the first of them.
    m_currentLine.clear();
    if (m_player) {
        m_player->stopStream();
    }
}
