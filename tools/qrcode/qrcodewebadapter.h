#pragma once

#include "widgets/webadapter.h"

// The bridge of the QR-code upload page ("webAdapter"): it hands the page
// what the phone needs to upload a picture into this class, as Base64 of a
// JSON text. The dialog owns it. GUI thread only.
class QRCodeWebadapter : public WebAdapter
{
    Q_OBJECT

public:
    QRCodeWebadapter(QWebView *view, const QString &name);

    void setProvider(const QString &provider) { m_provider = provider; }
    QString provider() const { return m_provider; }

public slots:
    // Base64 of the UTF-8 JSON {"instid", "userid", "usertype", "username",
    // "lessontype", "lessonid", "provider", "token"}; empty without a current
    // user or class. The log line shows the JSON with the token masked.
    QString requestCodeInfo();

private:
    QString m_provider;
};
