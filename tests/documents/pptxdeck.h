#pragma once

// ".pptx" packages for the slide-show tests: only the parts the stand-in
// presentation program reads (the slides and their click animations).
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace pptxdeck {

inline bool addPart(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile part(&zip);
    if (!part.open(QIODevice::WriteOnly, QuaZipNewInfo(name))) {
        return false;
    }
    part.write(bytes);
    part.close();
    return part.getZipError() == UNZ_OK;
}

// A deck named name in dir with clicks[i] click-triggered animations on slide
// i + 1; its path, or an empty string when it could not be written.
inline QString writeDeck(const QTemporaryDir &dir, const QString &name, const QList<int> &clicks)
{
    const QString path = dir.filePath(name);
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate)) {
        return QString();
    }
    addPart(zip, QStringLiteral("[Content_Types].xml"), "<Types/>");
    addPart(zip, QStringLiteral("ppt/presentation.xml"), "<p:presentation/>");
    for (int i = 0; i < clicks.size(); ++i) {
        QByteArray xml = "<p:sld><p:timing><p:tnLst>";
        for (int c = 0; c < clicks[i]; ++c) {
            xml += "<p:par><p:cTn id=\"" + QByteArray::number(c + 2) +
                   "\" presetClass=\"entr\" nodeType=\"clickEffect\"/></p:par>";
        }
        xml += "<p:cTn id=\"99\" nodeType=\"withEffect\"/></p:tnLst></p:timing></p:sld>";
        addPart(zip, QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1), xml);
    }
    zip.close();
    return path;
}

} // namespace pptxdeck
