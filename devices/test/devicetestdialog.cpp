#include "devices/test/devicetestdialog.h"

#include "devices/devicecontroller.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeviceTestDialog::DeviceTestDialog(DeviceController *devices, QWidget *parent)
    : QDialog(parent)
    , m_devices(devices)
{
    setObjectName(QStringLiteral("deviceTestDialog"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setModal(true);
    resize(400, 200);
}

void DeviceTestDialog::setup()
{
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("deviceTestTitleLabel"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    m_pages = new QWidget(this);
    layout->addWidget(m_pages, 1);
    if (m_devices) {
        createDevicePages(m_devices->testableDevices());
    }
    auto *ok = new QPushButton(this);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(ok, &QPushButton::clicked, this, &DeviceTestDialog::onDeviceSelected);
    layout->addWidget(ok);
}

void DeviceTestDialog::createDevicePages(const QStringList &devices)
{
    auto *rows = new QVBoxLayout(m_pages);
    for (const QString &device : devices) {
        auto *row = new QLabel(device, m_pages);
        row->setObjectName(device + QStringLiteral("Row"));
        rows->addWidget(row);
    }
}

void DeviceTestDialog::onDeviceSelected()
{
    if (m_devices) {
        m_devices->setDevicesTested(true);
    }
    accept();
}
