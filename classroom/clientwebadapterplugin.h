#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// The base of a classroom variant's receiver of the start page's
// notifications. The start-page bridge owns it and hands it every
// notification; the variant answers the page by running scripts on the
// target's view with the join callback it was made with.
class ClientWebAdapterPlugin : public QObject
{
    Q_OBJECT

public:
    ClientWebAdapterPlugin(QObject *target, const QString &callbackName);
    ~ClientWebAdapterPlugin() override;

    virtual void commonNotifyCallback(const QString &id, const QString &params) = 0;

protected:
    QPointer<QObject> target;
    QString callbackName;
};
