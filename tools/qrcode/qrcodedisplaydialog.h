#pragma once

#include <QDialog>

// The QR-code upload dialog: shows the upload page of a provider.
class QRCodeDisplayDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QRCodeDisplayDialog(QWidget *parent = nullptr);

    void loadPage(const QString &provider);
    QString provider() const { return m_provider; }

private:
    QString m_provider;
};
