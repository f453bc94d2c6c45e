#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

// The seat-layout switch of the small class's teacher frame: a frameless tool
// window with one button that names the layout a click switches to. The
// frame owns the switch itself; the button only reports the click.
class SmallclassChangeLayoutBtn : public QWidget
{
    Q_OBJECT

public:
    explicit SmallclassChangeLayoutBtn(QWidget *parent = nullptr);

    void setup(int width, int height);
    // True: the button offers the six-seat layout; false: the sixteen-seat
    // layout. Nothing before setup.
    void setOfferSixSeat(bool offerSixSeat);
    QString text() const;

signals:
    void signal_pageClick();

public slots:
    void onPageBtnClick();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *button = nullptr;
    QString sixSeatText;
    QString sixteenSeatText;
};
