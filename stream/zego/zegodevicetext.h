#pragma once

#include <QByteArray>
#include <QString>

// A device id as the SDK takes it: a null id for "the default device".
class ZegoDeviceText
{
public:
    explicit ZegoDeviceText(const QString &id)
        : bytes(id.toUtf8())
        , empty(id.isEmpty())
    {}
    const char *get() const { return empty ? nullptr : bytes.constData(); }

private:
    QByteArray bytes;
    bool empty;
};
