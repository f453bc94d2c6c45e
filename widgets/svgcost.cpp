#include "widgets/svgcost.h"

QString SvgCost::excess(const QByteArray &svg, int nesting)
{
    Q_UNUSED(svg)
    Q_UNUSED(nesting)
    return {};
}
