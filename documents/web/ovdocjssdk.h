#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class PluginContext;
class QWebView;
class SlideAdapter;

// The courseware SDK published into a courseware page as "OvDocJSSDK": the
// page exchanges messages with the same page on the other members' clients,
// learns who the user is and which document and class it is shown in,
// reports readiness and loading errors, and reaches the clipboard and the
// browser. Made through the plugin context so that a classroom variant can
// extend it; owned by the courseware adapter. GUI thread only; the page calls
// it synchronously from its scripts.
class OvDocJSSDK : public QObject
{
    Q_OBJECT

public:
    // Gives the view a new courseware page (a child of the view) and
    // publishes itself into every new document of its main frame.
    OvDocJSSDK(PluginContext *context, QWebView *view, SlideAdapter *adapter);
    ~OvDocJSSDK() override;

    QString msgCallback() const { return m_msgCallback; }

    // The script that hands one message to the page's callback: the name as
    // a JSON string, the body as JSON when it is valid JSON and else as a
    // JSON string; empty when the callback is not a dotted identifier.
    static QString deliveryScript(const QString &callback, const QString &msg, const QString &body);

signals:
    void signal_icourseReady(bool b);
    void signal_onError(const QString &type, const QString &msg);

public slots:
    void injectJavaScriptWindowObject();
    // A message for this document from another member; dropped without a
    // view or a callback.
    void onDocSendMessage(const QString &msg, const QString &content);
    void startSpeechEvaluation(const QString &language, const QString &callback);
    // Sends the message to every member of the class and offers it to the
    // plugin context.
    void sendMessage(const QString &msg, const QString &body);
    // Only http and https addresses are handed to the desktop.
    bool openUrlByExternal(const QString &url);
    QString getCurrentLanguage();
    void copyToClipboard(const QString &text);
    void setMsgCallback(const QString &msgcallback);
    QString getDocId();
    // Indented JSON, keys sorted; the class's keys only inside a class.
    QString getUser();
    void icourseReady(bool b);
    void onError(const QString &type, const QString &msg);

protected:
    // The courseware view the SDK was made for.
    QWebView *view() const { return m_view; }

private:
    void notifyPluginContext(const QString &msg, const QString &body);

    QWebView *m_view;
    QPointer<PluginContext> m_pluginContext;
    QPointer<SlideAdapter> m_adapter;
    QString m_msgCallback;
};
