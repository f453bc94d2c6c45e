/*
 * Turns a JSON text file into settings that are looked up by dotted key. instance() parses the
 * file into m_root and sets m_loaded, and the const lookups read both. A lookup first completes
 * the key with a section name, then walks the tree to a leaf or list, and goes round once more
 * under "default" when the first answer is empty. The class mode is asked for at every lookup, so
 * one short key can give different answers as the class changes.
 */
#include "store/profile.h"

#include "model/clientcontext.h"
#include "foundation/fileutils.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

const QString DefaultFileName = QStringLiteral("profile.ini");
const QString DefaultSection = QStringLiteral("default.");

// Keys that name their section already.
const QLatin1String SectionPrefixes[] = {QLatin1String("default."),    QLatin1String("1vs1."),
                                         QLatin1String("1vsN."),       QLatin1String("smallClass."),
                                         QLatin1String("largeClass."), QLatin1String("IBL.")};

QString sectionOfClassMode(int classMode)
{
    switch (classMode) {
    case 1:
        return QStringLiteral("1vs1.");
    case 2:
        return QStringLiteral("1vsN.");
    case 3:
        return QStringLiteral("largeClass.");
    case 4:
        return QStringLiteral("smallClass.");
    case 1000:
        return QStringLiteral("IBL.");
    default:
        return DefaultSection;
    }
}

// The same path in the "default" section.
QString inDefaultSection(QString qualifiedKey)
{
    // The lazy match stops at the first dot, so "1vsN.ui.scribble.layout" becomes
    // "default.ui.scribble.layout"; a key without a dot stays as it is.
    static const QRegularExpression firstSection(QStringLiteral("^.*?\\."));
    return qualifiedKey.replace(firstSection, DefaultSection);
}

bool isContainer(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantList || type == QMetaType::QVariantHash;
}

// Walks the dotted path from the root: false when a step before the last
// finds no map; a missing last member reaches an empty value.
bool walkPath(const QVariant &root, const QString &path, QVariant &reached)
{
    reached = root;
    for (const QString &part : path.split(QLatin1Char('.'))) {
        if (reached.userType() != QMetaType::QVariantMap) {
            return false;
        }
        // A missing member gives an invalid value, which is no map, so the next step, if there is
        // one, ends the walk with false.
        reached = reached.toMap().value(part);
    }
    return true;
}

} // namespace

Profile *Profile::instance()
{
    static Profile *const profile = new Profile();
    if (!profile->m_loaded) {
        profile->load();
    }
    return profile;
}

void Profile::load()
{
    QString fileName;
    if (const ClientContext *context = ClientContext::instance()) {
        fileName = context->configParam(QStringLiteral("profile"));
    }
    if (fileName.isEmpty()) {
        fileName = DefaultFileName;
    }
    m_filePath = QStringLiteral("%1/%2").arg(utility::applicationDirPath(), fileName);

    m_fileText = utility::readTextFile(m_filePath);
    // A byte-order mark from an editor is accepted.
    if (m_fileText.startsWith(QChar(0xFEFF))) {
        m_fileText.remove(0, 1);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(m_fileText.toUtf8(), &error);
    // On a parse error m_root and m_loaded stay untouched, which is what makes the next instance()
    // try again.
    if (error.error == QJsonParseError::NoError) {
        m_root = document.toVariant();
        m_loaded = true;
    }
}

QString Profile::qualifyKey(const QString &key) const
{
    if (key.startsWith(QLatin1String("global"))) {
        return key;
    }
    for (const QLatin1String &prefix : SectionPrefixes) {
        if (key.startsWith(prefix, Qt::CaseInsensitive)) {
            return key;
        }
    }
    const ClientContext *context = ClientContext::instance();
    if (!context || !context->currentClass()) {
        return DefaultSection + key;
    }
    // In class mode 2, "ui.scribble.layout" becomes "1vsN.ui.scribble.layout"; a mode without a
    // case of its own gets "default.".
    return sectionOfClassMode(context->classMode()) + key;
}

// defaultValue is returned when nothing is loaded or the path breaks early. A missing last member
// or a container gives an empty string instead.
QString Profile::rawValue(const QString &path, const QString &defaultValue) const
{
    QVariant reached;
    if (!m_loaded || !walkPath(m_root, path, reached)) {
        return defaultValue;
    }
    return isContainer(reached) ? QString() : reached.toString();
}

QStringList Profile::rawList(const QString &path) const
{
    QVariant reached;
    if (!m_loaded || !walkPath(m_root, path, reached) || reached.userType() != QMetaType::QVariantList) {
        return QStringList();
    }
    QStringList texts;
    for (const QVariant &element : reached.toList()) {
        // A nested map or list leaves an empty text in its place, so the positions still match
        // those in the file.
        texts.append(isContainer(element) ? QString() : element.toString());
    }
    return texts;
}

QString Profile::stringValue(const QString &key, const QString &defaultValue) const
{
    const QString qualified = qualifyKey(key);
    // The empty default makes a broken path look like an empty setting, so both go on to the
    // "default" section.
    const QString value = rawValue(qualified, QString());
    if (key.startsWith(QLatin1String("default"))) {
        return value.isEmpty() ? defaultValue : value;
    }
    if (!value.isEmpty()) {
        return value;
    }
    return rawValue(inDefaultSection(qualified), defaultValue);
}

QStringList Profile::stringList(const QString &key) const
{
    const QString qualified = qualifyKey(key);
    const QStringList list = rawList(qualified);
    // A key written with "default" has no second section to try; for other keys an empty stored
    // list counts as missing.
    if (key.startsWith(QLatin1String("default")) || !list.isEmpty()) {
        return list;
    }
    return rawList(inDefaultSection(qualified));
}
