/*
 * Words a picture's excess for the log, testing pixels before bytes, so a picture beyond both
 * bounds is reported by its pixels.
 */
#include "widgets/pictures/picturebounds.h"

namespace picturebounds {

QString excess(qint64 bytes, const QSize &size, qint64 maximumBytes)
{
    // Widened before multiplying, as 65536 x 65536 would overflow an int.
    if (size.isValid() && qint64(size.width()) * size.height() > MaximumPixels) {
        return QStringLiteral("%1 x %2 px, more than %3 pixels")
            .arg(size.width())
            .arg(size.height())
            .arg(MaximumPixels);
    }
    if (bytes > maximumBytes) {
        return QStringLiteral("%1 bytes, more than %2").arg(bytes).arg(maximumBytes);
    }
    return QString();
}

} // namespace picturebounds
