#pragma once

#include <QDialog>

// A small frameless pop-up under a device chooser that says how many
// devices of the kind exist and invites the user to try another one. It
// closes, and deletes itself, as soon as it loses activation.
class DeviceChangePopupView : public QDialog
{
    Q_OBJECT

public:
    explicit DeviceChangePopupView(QWidget *parent);

    // kind is "camera", "microphone" or "speaker".
    void setup(const QString &kind, int count);
    // Directly under the anchor, its right edge 6 pixels right of the anchor's.
    void popupBelow(QWidget *anchor);

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
