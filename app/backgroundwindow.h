#pragma once

#include <QImage>
#include <QMainWindow>

#include <memory>

class NinePatch;

// The bottom one of the client's three stacked windows: a frameless,
// translucent window that paints the rounded, shadowed frame behind the video
// layer window and the main window (its child and grandchild). It carries the
// product title for the task bar and hands close requests to the main window.
class BackgroundWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit BackgroundWindow(QWidget *parent = nullptr);
    ~BackgroundWindow() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::shared_ptr<QImage> m_backgroundImage;
    std::shared_ptr<NinePatch> m_ninePatch;
};
