/*
 * Runs a page load as a series of timed attempts. loadPage sets the budget and startAttempt begins
 * the load and the check timer; from there either the frame's finish or the timer ends the
 * attempt. A time-out retries by itself until the budget is used up and then reports failure,
 * while a finish with an error is reported at once and leaves it to the receiver to call
 * tryReload, which draws on the same count.
 */
#include "controlpageloader.h"

#include "foundation/clock.h"

#include <QTimerEvent>
#include <QUrl>
#include <QWebFrame>
#include <QWebView>

ControlPageLoader::ControlPageLoader() = default;

ControlPageLoader::~ControlPageLoader() = default;

void ControlPageLoader::attacheView(QWebView *newView)
{
    if (view) {
        qInfo("ControlPageLoader::attacheView already attached");
        return;
    }
    view = newView;
    if (view) {
        connect(view->page()->mainFrame(), &QWebFrame::loadFinished, this, &ControlPageLoader::pageLoadFinished);
    }
}

bool ControlPageLoader::loadPage(const QString &newUrl, bool newIsLocal, int newMaxTries)
{
    // The first load counts as an attempt: with maxTries 3 there are two reloads left.
    tryCount = 1;
    maxTries = newMaxTries;
    if (!view) {
        qCritical("ControlPageLoader::loadPage attachView is null");
        return false;
    }
    if (newUrl.isEmpty()) {
        qCritical("ControlPageLoader::loadPage url is empty.");
        return false;
    }
    qInfo().noquote() << QStringLiteral("channellog:loadPage:") + newUrl;
    url = newUrl;
    isLocal = newIsLocal;
    startAttempt();
    return true;
}

bool ControlPageLoader::tryReload()
{
    if (tryCount < maxTries) {
        qInfo().noquote() << QStringLiteral("channellog:dealLoadPageFailed tryReload:") + url;
        ++tryCount;
        timeoutSecs = 30;
        startAttempt();
        return true;
    }
    qInfo("channellog:dealLoadPageFailed tryReload: to max count");
    return false;
}

void ControlPageLoader::reset()
{
    tryCount = 0;
    timeoutSecs = 20;
    finished = false;
    loadStart = QDateTime();
    stopLoad();
    maxTries = 1;
}

void ControlPageLoader::startAttempt()
{
    if (!view || url.isEmpty()) {
        return;
    }
    loadStart = Clock::current().currentDateTime();
    if (checkTimerId == 0) {
        checkTimerId = startTimer(checkIntervalMs, Qt::CoarseTimer);
    }
    const QUrl target = isLocal ? QUrl::fromLocalFile(url) : QUrl::fromUserInput(url);
    qInfo().noquote() << QStringLiteral("channellog:ControlPageLoader :") + url;
    stopView();
    loading = true;
    finished = false;
    view->load(target);
}

void ControlPageLoader::stopView()
{
    if (view) {
        // A retry after a time-out arrives here with loading still true, so this flag alone makes
        // pageLoadFinished ignore a finish emitted while stop() runs.
        stoppingView = true;
        view->stop();
        stoppingView = false;
    }
}

void ControlPageLoader::stopLoad()
{
    if (checkTimerId != 0) {
        killTimer(checkTimerId);
        checkTimerId = 0;
    }
    loading = false;
    stopView();
}

void ControlPageLoader::timerEvent(QTimerEvent *event)
{
    if (finished) {
        if (checkTimerId != 0) {
            killTimer(checkTimerId);
            checkTimerId = 0;
        }
        qInfo("channellog:ControlPageLoader timerEvent is already loadfinished");
        return;
    }
    qInfo("channellog:ControlPageLoader timerEvent");
    if (event->timerId() != checkTimerId) {
        return;
    }
    const qint64 elapsedSecs = loadStart.secsTo(Clock::current().currentDateTime());
    // The limit is noticed at a check, not on the second: with 3 s checks and a limit of 20, the
    // check at 18 s passes and the one at about 21 s ends the attempt.
    if (elapsedSecs <= timeoutSecs) {
        return;
    }
    killTimer(checkTimerId);
    checkTimerId = 0;
    if (tryCount < maxTries) {
        qInfo("channellog:ControlPageLoader load page timeout,reload");
        ++tryCount;
        timeoutSecs = 30;
        startAttempt();
        return;
    }
    // The limit and the load state are put back before the signal, so a slot called directly may
    // start another loadPage without having it undone here.
    timeoutSecs = 20;
    stopLoad();
    emit signal_loadFinished(isLocal, false);
}

void ControlPageLoader::pageLoadFinished(bool ok)
{
    if (!view) {
        qCritical("ControlPageLoader::pageLoadFinished attachView is null");
        return;
    }
    // A finish that no running attempt waits for (the stop of a load we gave
    // up or replaced) is not an outcome.
    if (stoppingView || !loading) {
        return;
    }
    qInfo().noquote() << QStringLiteral("ControlPageLoader::pageLoadFinished:") +
                             (ok ? QStringLiteral("true") : QStringLiteral("false"));
    if (checkTimerId != 0) {
        killTimer(checkTimerId);
        checkTimerId = 0;
    }
    finished = true;
    loading = false;
    emit signal_loadFinished(isLocal, ok);
}
