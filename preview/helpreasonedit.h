#pragma once

#include "widgets/customedit.h"

// The reason field of the help request dialog; styled by its object name.
class HelpReasonEdit : public CustomEdit
{
    Q_OBJECT

public:
    explicit HelpReasonEdit(QWidget *parent = nullptr);
};
