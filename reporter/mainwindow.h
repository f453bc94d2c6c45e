#pragma once

#include <QMainWindow>

namespace ripcord {

// The reporter's top-level window. It only exists so that the program owns
// one; it is never shown.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace ripcord
