#include "widgets/picturemeasure.h"

PictureMeasure PictureMeasure::of(const QByteArray &bytes, bool whole)
{
    Q_UNUSED(bytes)
    Q_UNUSED(whole)
    return {};
}
