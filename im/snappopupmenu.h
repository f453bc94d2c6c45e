#pragma once

#include "widgets/basepopupview.h"

class QPushButton;

// The chat's snapshot menu of one-to-one classes: a screen snapshot or a
// picture uploaded from a phone through a QR code. It only announces the
// choice on the notification hub; one click ends it.
class SnappopupMenu : public BasePopupView
{
    Q_OBJECT

public:
    explicit SnappopupMenu(QWidget *parent = nullptr);

    QPushButton *snapshotButton() const { return m_snapshotButton; }
    QPushButton *qrCodeButton() const { return m_qrCodeButton; }

public slots:
    void slot_onNormalSnapBtnClicked();
    void slot_onScanUploadBtnClicked();

protected:
    void initContentLayout(QFrame *frame) override;

private:
    QPushButton *makeButton(const QString &textKey, QWidget *parent);
    // Both buttons go dead at once, so that a second click cannot fire.
    void disableButtons();

    QPushButton *m_snapshotButton = nullptr;
    QPushButton *m_qrCodeButton = nullptr;
};
