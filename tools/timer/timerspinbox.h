#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// One digit of the countdown window: the digit between an up and a down
// arrow. The arrows step the digit within its range and wrap around at either
// end. The digit shown is the label's text; there is no other value. GUI
// thread only.
class TimerSpinBox : public QWidget
{
    Q_OBJECT

public:
    // Range 0..9 and no child widgets until initWidget().
    explicit TimerSpinBox(QWidget *parent = nullptr);

    // Builds the arrows and the digit label (each only once) and shows the box.
    void initWidget();

    // Takes the range only when 0 <= minimum <= maximum <= 9.
    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // Shows the value when it lies in the range; otherwise nothing changes.
    void setValue(int value);
    // The digit shown; 0 before initWidget().
    int value() const;

    void setArrowsVisible(bool visible);
    void setDigitColor(int r, int g, int b, int a);

    QLabel *digitLabel() const { return m_label; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

public slots:
    void onUpButtonClicked(bool checked);
    void onDownButtonClicked(bool checked);

private:
    QLabel *m_label = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    int m_minimum = 0;
    int m_maximum = 9;
};
