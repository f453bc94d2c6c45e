#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWebView;

// The base of objects that a window publishes into its web page next to the
// page's bridge, under a name of their own (window.<name> in the page).
// GUI thread only.
class JSInjectObject : public QObject
{
    Q_OBJECT

public:
    explicit JSInjectObject(const QString &jsName, QObject *parent = nullptr);
    ~JSInjectObject() override;

    QString jsName() const { return m_jsName; }

    // Publishes the object into the view's main frame now and again for every
    // new document of the view. The view is not owned.
    virtual void attachToWebView(QWebView *view);

private slots:
    void publish();

private:
    QString m_jsName;
    QPointer<QWebView> m_view;
};
