#pragma once

#include <QComboBox>

// A styled combo box whose list opens directly above it (the slide zoom bar
// sits at the bottom of the board).
class CustomQComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CustomQComboBox(QWidget *parent = nullptr);

    void showPopup() override;
};
