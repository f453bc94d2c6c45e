#include "widgets/pictures/pageanswer.h"

#include "widgets/pictures/drawnsvg.h"
#include "widgets/pictures/pictureprocess.h"

PageAnswer PageAnswer::of(const PictureOutcome &outcome)
{
    static const QByteArray svgType = QByteArrayLiteral("image/svg+xml");
    if (outcome.drawnSvg) {
        return {outcome.drawnSvg->document(outcome.bytes), svgType};
    }
    // The program tells the size of the picture as it shows (a photo turned
    // as its orientation says), the size of the answer too.
    if (outcome.sourceSize.isValid() && outcome.sourceSize != outcome.size) {
        if (const std::optional<DrawnSvg> placed = DrawnSvg::atOwnSize(outcome.sourceSize, outcome.size)) {
            return {placed->document(outcome.bytes, outcome.type), svgType};
        }
    }
    return {outcome.bytes, outcome.type};
}
