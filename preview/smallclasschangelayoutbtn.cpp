/*
 * Shows a small tab of two text lines that can name either of two seat layouts and reports clicks
 * on it. The constructor reads both texts once; setup makes the button and sizes tab and window
 * for the wider text, so swapping the texts later needs no new size. A click runs from the button
 * through onPageBtnClick to signal_pageClick and leaves the text alone until setOfferSixSeat is
 * called.
 */
#include "preview/smallclasschangelayoutbtn.h"

#include "widgets/uiresourcemanager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

namespace {

// The room left and right of the tab's longest line.
constexpr int TextMargin = 6;

QString twoLines(const char *first, const char *second)
{
    UiResourceManager *strings = UiResourceManager::instance();
    return strings->getString(QLatin1String(first)) + QLatin1Char('\n') + strings->getString(QLatin1String(second));
}

} // namespace

SmallclassChangeLayoutBtn::SmallclassChangeLayoutBtn(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool)
    , sixSeatText(twoLines("smallclassLayout6_1", "smallclassLayout6_2"))
    , sixteenSeatText(twoLines("smallclassLayout16_1", "smallclassLayout16_2"))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void SmallclassChangeLayoutBtn::setup(int width, int height)
{
    // A repeated setup keeps the button and its one click connection, but sets the text back to
    // the six-seat offer.
    if (!button) {
        button = new QPushButton(this);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background-color:rgba(58, 69, 81, 178);color:#ffffff;border-top-left-radius:10px;"
            "border-top-right-radius:0px;border-bottom-left-radius:10px;border-bottom-right-radius:0px;"
            "font: 13px\"Microsoft YaHei UI\";} QPushButton:hover{background-color:rgba(118,128,136,255);}"));
        connect(button, &QPushButton::clicked, this, &SmallclassChangeLayoutBtn::onPageBtnClick);
    }
    button->setText(sixSeatText);
    // The tab stands at the window's right edge with its rounded side in: a
    // language whose word is wider than the design's tab widens it inwards,
    // so that neither text is cut at the edge.
    button->ensurePolished();
    // The font comes from the style sheet, which takes hold on polishing; metrics taken earlier
    // could measure another font.
    const QFontMetrics metrics(button->font());
    int widest = 0;
    for (const QString &text : {sixSeatText, sixteenSeatText}) {
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            widest = qMax(widest, metrics.horizontalAdvance(line));
        }
    }
    // A widest line of 50 pixels needs 50 + 2 * 6 = 62: a width of 40 grows to 62, one of 80
    // stays.
    width = qMax(width, widest + 2 * TextMargin);
    setFixedSize(width, height);
    button->setFixedSize(width, height);
}

void SmallclassChangeLayoutBtn::setOfferSixSeat(bool offerSixSeat)
{
    if (button) {
        button->setText(offerSixSeat ? sixSeatText : sixteenSeatText);
    }
}

QString SmallclassChangeLayoutBtn::text() const
{
    return button ? button->text() : QString();
}

void SmallclassChangeLayoutBtn::onPageBtnClick()
{
    emit signal_pageClick();
}

void SmallclassChangeLayoutBtn::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 0));
    painter.drawRect(rect());
}
