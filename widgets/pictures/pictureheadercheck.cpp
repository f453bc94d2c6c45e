#include "widgets/pictures/pictureheadercheck.h"

#include "widgets/pictures/picturebounds.h"

PictureHeaderCheck PictureHeaderCheck::of(const QByteArray &first, qint64 totalBytes, Wanted wanted)
{
    PictureHeaderCheck check;
    check.measured = PictureMeasure::of(first);
    check.refusal = picturebounds::excess(totalBytes, check.measured.size);
    if (!check.refusal.isEmpty() || wanted == Wanted::AnyBytes) {
        return check;
    }
    const PictureMeasure &measured = check.measured;
    if (wanted == Wanted::Thumbnail && measured.isPicture() && measured.format != "jpeg" && measured.format != "png") {
        check.refusal =
            QStringLiteral("a picture in %1, not a thumbnail's JPEG or PNG").arg(QString::fromLatin1(measured.format));
        return check;
    }
    // Markup whose root element lies beyond the first bytes may still be an
    // SVG; a thumbnail never is one.
    const bool mayBeSvg = wanted == Wanted::Picture && measured.rootPending && totalBytes > first.size();
    if (!measured.isPicture() && !mayBeSvg) {
        check.refusal = QStringLiteral("no picture by its first bytes");
        check.noPicture = true;
    }
    return check;
}
