#pragma once

#include <QPixmap>
#include <QWidget>

class QPushButton;

// A page arrow beside a paged seat grid: a frameless, translucent tool window
// holding one image button at the image's own size. The grid that makes it
// places it and listens to signal_pageClick.
class PreviewPageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewPageWidget(QWidget *parent = nullptr);

    // Makes the button with the left arrow (previous) or the right arrow.
    void initButton(bool previous);
    // Shows another image; a path that does not load leaves the button and
    // the sizes as they were.
    void setImage(const QString &path);

signals:
    void signal_pageClick();

public slots:
    void onPageBtnClick();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyImage(const QString &path);

    QPixmap pixmap;
    QPushButton *pageButton = nullptr;
};
