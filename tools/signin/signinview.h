#pragma once

#include "widgets/webadapter.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

class NinePatchBackground;
class QWebView;
class dragHeadbarSignIn;

// The bridge of the roll-call page, published as "webAdapter": it hands the
// page the roll-call parameters (with a sign-in key fetched anew from the
// business server at every request) and passes the page's start and close
// button requests to its window. Owned by the SignInView. GUI thread only.
class SignInWebAdapter : public WebAdapter
{
    Q_OBJECT

public:
    SignInWebAdapter(QWebView *view, const QString &name);

    // The key of the last parameter request; empty until one succeeded.
    QString key() const { return m_key; }
    // The answer time in seconds: the configuration value "signinDuration";
    // 10 when it is missing or negative, 0 when it is no number.
    int duration() const;
    // Asks the business server for a new key and keeps it; an empty answer
    // shows the toast "largeclassTeacherGetSignIDError" and returns empty.
    // The bridge may be deleted while it waits (its window closed): the
    // answer is then empty and nothing else happens.
    QString fetchSignInKey();

public slots:
    // The page's interface (besides the base's). The parameters are the JSON
    // {"institution_id", "lesson_id", "key", "token", "duration"}, all
    // strings; empty without a key, a class or a user.
    QString getRollcallParams();
    void startSignIn();
    void setCloseBtnVisible(bool bVisible);

signals:
    void signal_startSignIn();
    void signal_closeBtnVisible(bool bVisible);

private:
    QString m_key;
};

// The large class's roll-call window over the slide area: frameless, with a
// nine-patch background, a draggable header bar with a close button and the
// roll-call page. Starting the roll call sends the class the "signIn" command
// with the key and the answer time. One window per roll call; it deletes
// itself when closed (its header's button, or the class board through
// NotificationCenter::signal_CloseLargeClassSignInView). GUI thread only.
class SignInView : public QWidget
{
    Q_OBJECT

public:
    explicit SignInView(QWidget *parent = nullptr);
    ~SignInView() override;

    // Builds the window at the fixed size.
    void setup(int width, int height);
    // Loads the page (set up first) and marks the window opened.
    void openUrl(const QString &url);
    // The bridge's answer time, or 10 without a bridge.
    int duration() const;
    bool isOpened() const { return m_opened; }

    QWebView *webView() const;
    SignInWebAdapter *bridge() const { return m_adapter.get(); }
    dragHeadbarSignIn *headerBar() const;

public slots:
    // p: the global top-left the header bar is dragged to; the window stays
    // inside the class board's slide area.
    void slot_onMove(const QPoint &p);
    void slot_onClose();
    // Sends the "signIn" command with the key of the last parameter request;
    // nothing without a key.
    void slot_startSignIn();
    void slot_retry();
    void slot_setCloseBtnVisible(bool isShow);
    // The page's size: the window fits it within 7-pixel margins and is
    // centred over the class board's content frame.
    void geometryChangeRequested(const QRect &geom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createWebView();
    void createAdapter();

    QPointer<QWebView> m_webView;
    std::shared_ptr<SignInWebAdapter> m_adapter;
    // Laid out over the page, owned by the web view.
    QPointer<dragHeadbarSignIn> m_header;
    std::unique_ptr<NinePatchBackground> m_background;
    QString m_url;
    bool m_opened = false;
    QString m_key;
};
