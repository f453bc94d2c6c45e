#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebView;

// Loads one page address into the channel's view, watches the load with a
// time-out and reloads it within a budget of attempts. It only reports the
// outcome; which page to try next is the channel manager's decision.
// GUI thread only; owned by the channel manager.
class ControlPageLoader : public QObject
{
    Q_OBJECT

public:
    ControlPageLoader();
    ~ControlPageLoader() override;

    // Keeps the first view only; the view is not owned.
    void attacheView(QWebView *view);
    // Starts loading a new address with maxTries attempts; false without a
    // view or with an empty address.
    bool loadPage(const QString &url, bool isLocal, int maxTries);
    // Starts the next attempt at the current address while attempts remain.
    bool tryReload();
    // Forgets the current load and restores the default budgets.
    void reset();
    bool isLoading() const { return loading; }

    // How often a running load is checked (3000 ms); tests shorten it.
    void setCheckInterval(int ms) { checkIntervalMs = ms; }

signals:
    void signal_loadFinished(bool islocal, bool success);

public slots:
    void pageLoadFinished(bool ok);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startAttempt();
    void stopLoad();
    void stopView();

    QPointer<QWebView> view;
    int checkTimerId = 0;
    bool isLocal = false;
    QString url;
    QDateTime loadStart;
    int tryCount = 0;
    int timeoutSecs = 20;
    bool finished = false;
    bool loading = false;
    int maxTries = 1;
    int checkIntervalMs = 3000;
    // Set while the view's load is stopped on purpose: the failed finish a
    // stop produces is not the outcome of the attempt.
    bool stoppingView = false;
};
