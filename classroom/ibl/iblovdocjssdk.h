#pragma once

#include "documents/web/ovdocjssdk.h"

#include <QPointer>
#include <QString>

class IBLPluginContext;

// The courseware bridge of an interactive lesson's page: the plain bridge
// with the final ranking and the latency test. Made by the IBL plugin
// context; GUI thread only.
class IBLOvDocJSSDK : public OvDocJSSDK
{
    Q_OBJECT

public:
    IBLOvDocJSSDK(IBLPluginContext *context, QWebView *view, SlideAdapter *adapter);
    ~IBLOvDocJSSDK() override;

    QString callbackName() const { return m_callbackName; }
    // The script that hands the ranking text to the page's function; empty
    // unless the name is a dotted identifier (the name is the page's, and
    // anything else would run as code).
    static QString rankingScript(const QString &callback, const QString &groups, const QString &students);

public slots:
    // Publishes the final ranking to the students and, on the teacher's
    // client, hands the ten best teams and students to the page's function.
    void getFinalScore(const QString &callback);
    void startLantencyTest();
    // The tick count in tenths of a second.
    QString currentLatencyTime();

private:
    QPointer<IBLPluginContext> m_context;
    QString m_callbackName;
};
