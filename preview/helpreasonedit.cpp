/*
 * Gives the edit field the object name that selects its style.
 */
#include "preview/helpreasonedit.h"

HelpReasonEdit::HelpReasonEdit(QWidget *parent)
    : CustomEdit(parent)
{
    setObjectName(QStringLiteral("help_edit"));
}
