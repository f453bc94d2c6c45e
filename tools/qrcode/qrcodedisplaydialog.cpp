#include "tools/qrcode/qrcodedisplaydialog.h"

#include <QtDebug>

QRCodeDisplayDialog::QRCodeDisplayDialog(QWidget *parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setObjectName(QStringLiteral("qrCodeDisplayDialog"));
}

void QRCodeDisplayDialog::loadPage(const QString &provider)
{
    qInfo().noquote() << "QRCodeDisplayDialog::loadPage:" + provider;
    m_provider = provider;
    show();
}
