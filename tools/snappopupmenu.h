#pragma once

#include "widgets/basepopupview.h"

class QPushButton;

// The chat's snapshot menu of one-to-one classes: a normal snapshot, which
// the class board takes, or a picture sent from a phone through a QR code.
class SnappopupMenu : public BasePopupView
{
    Q_OBJECT

public:
    explicit SnappopupMenu(QWidget *parent = nullptr);

    QPushButton *snapshotButton() const { return m_snapshotButton; }
    QPushButton *qrCodeButton() const { return m_qrCodeButton; }

signals:
    // The QR-code upload was chosen; its owner shows the code.
    void signal_qrCodeUpload();

protected:
    void initContentLayout(QFrame *frame) override;

private:
    QPushButton *m_snapshotButton = nullptr;
    QPushButton *m_qrCodeButton = nullptr;
};
