#pragma once

#include "model/notificationcenter.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWebPage>

#include <memory>

class ClassEntry;
class JSInjectObject;
class NinePatch;
class QWebView;
class WebAdapter;

// The frameless dialog that shows one page of the service (assessment, help,
// online-test answers) with its own bridge. The owner makes it, may add
// script objects, sizes and places it, and calls showPage; a modal dialog's
// showPage returns once the dialog closed. The dialog deletes itself on close.
class WebUIDialog : public QDialog
{
    Q_OBJECT

public:
    WebUIDialog(QWidget *parent, bool modal);
    ~WebUIDialog() override;

    // Before showPage: the dialog's own close button over the page.
    void setShowCloseButton(bool show) { m_showCloseButton = show; }
    // Before showPage: an object published into the page next to the bridge.
    void addJsObject(const QSharedPointer<JSInjectObject> &object);

    // Builds the view and its bridge, loads url and shows the dialog. A
    // non-empty line key names the server-URL key of the page's host, whose
    // line changes on every Retry.
    void showPage(const QString &url, const QString &lineKey);
    void openUrl(const QString &url);

    QWebView *webView() const { return m_webView; }
    WebAdapter *adapter() const { return m_adapter.data(); }

signals:
    void signal_dialogClosed();

protected slots:
    void windowCloseRequested();
    void geometryChangeRequested(const QRect &geom);
    void loadFinished(bool result);
    void reload();
    void userHelpContents(const QString &helpJson);
    void onClickButtonClicked(bool checked);
    void slot_onLeaveRoom(const ClassEntry *entry, eLeaveFrom reason);
    void onRequestCenterWindow(const QString &type);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Called at the end of the page set-up; nothing here.
    virtual void onBeforeShow();

private:
    void setupPage();
    void closeLater();
    void placeCloseButton();

    QWebView *m_webView = nullptr;
    QSharedPointer<WebAdapter> m_adapter;
    QString m_url;
    QString m_lineKey;
    int m_reloadCount = 0;
    QImage m_backgroundImage;
    std::unique_ptr<NinePatch> m_background;
    bool m_showCloseButton = false;
    bool m_modal;
    QList<QSharedPointer<JSInjectObject>> m_jsObjects;
    QPointer<QWidget> m_closeButtonHolder;
};

// The page of a web dialog: the service's pages must not stop the client with
// script alert, confirm or prompt boxes.
class WebUIDialogPage : public GuardedWebPage
{
    Q_OBJECT

public:
    explicit WebUIDialogPage(QObject *parent);

protected:
    void javaScriptAlert(QWebFrame *frame, const QString &msg) override;
    bool javaScriptConfirm(QWebFrame *frame, const QString &msg) override;
    bool javaScriptPrompt(QWebFrame *frame, const QString &msg, const QString &defaultValue, QString *result) override;
};
