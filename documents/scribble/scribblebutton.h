#pragma once

#include <QColor>
#include <QImage>
#include <QPushButton>

// The button of every whiteboard tool and of every tool panel item: paints its
// own icon (or a round colour swatch) and, for tools with a panel, a corner
// marker.
class ScribbleButton : public QPushButton
{
    Q_OBJECT

public:
    enum Kind { PlainKind = 0, PanelKind = 1, SwatchKind = 2 };

    explicit ScribbleButton(QWidget *parent = nullptr);

    // Resource paths of the enabled, alternate and disabled images.
    void setIcons(const QString &normalPath, const QString &alternatePath, const QString &disabledPath);
    void setKind(int kind) { m_kind = kind; }
    int kind() const { return m_kind; }
    void setSwatchColor(const QColor &color, int diameter)
    {
        m_swatchColor = color;
        m_swatchDiameter = diameter;
    }
    QColor swatchColor() const { return m_swatchColor; }
    void setHasMarker(bool hasMarker) { m_hasMarker = hasMarker; }
    // Scales the hover and pressed backgrounds to a small screen's button.
    void setSmallScreen(bool small);

    // Style sheet of the tool buttons, normal or for small screens.
    static QString backgroundStyle(bool smallScreen);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_normalImage;
    QImage m_alternateImage;
    QImage m_disabledImage;
    QImage m_markerImage;
    QImage m_markerPressedImage;
    int m_kind = PlainKind;
    QColor m_swatchColor;
    int m_swatchDiameter = 0;
    bool m_hasMarker = false;
    bool m_smallScreen = false;
};
