#pragma once

#include <QDateTime>
#include <QList>
#include <QSslError>
#include <QString>
#include <QWebView>

#include "im/picturefailures.h"

#include <memory>

class ChatwebChannel;
class ClassEntry;
class KeptPictures;
class QNetworkReply;

// The classroom's chat page. The view owns the page's bridge ("chatobj"),
// watches the page load (reloads a page that does not start, then tries the
// https address, then gives up with a report), moves a page answered with
// "Bad Gateway" from the main line of the IM page address to its backup line,
// and logs the started page into the chat room, again whenever a new document
// replaces it (a reload, the page's own navigation). In an experience lesson the
// teacher's chat is kept in the local store and put back after each load, and
// the page hears when the class starts and ends.
//
// Created by the chat frame; registered with the client context by the
// classroom. GUI thread only.
class ChatWebView : public QWebView
{
    Q_OBJECT

public:
    explicit ChatWebView(QWidget *parent = nullptr);
    ~ChatWebView() override;

    // Loads the page, or only logs a started page in again (after the login
    // delay). Outside an experience lesson an empty address is refused with a
    // tip dialog.
    void loadChatPage(const QString &url);
    // Logs a started page out and forgets the address; once until the next load.
    void reset();
    std::shared_ptr<ChatwebChannel> chatChannel() const;
    // A picture the page received lately, as its server sent it (the last
    // KeptPictures::MaximumPictures); empty where the view holds none.
    QByteArray keptPicture(const QString &url) const;
    // Why the page's picture at that address failed, as PictureFailures
    // names it to the page; empty where the view knows no failure.
    QString pictureFailure(const QString &url) const;
    // The page started (its bridge heard onStartConnect): the load check ends.
    void setPageReady();
    bool isPageReady() const { return pageReady; }
    QString currentPageUrl() const { return pageUrl; }

    // The load check's tick (2000 ms), the wait from a started page to its
    // login (500 ms) and the recovery's tick in an experience lesson (500 ms);
    // tests shorten them.
    void setWaits(int checkIntervalMs, int loginDelayMs, int recoveryIntervalMs);

public slots:
    // The user's own message in an experience lesson; msg is escaped for a
    // script string already.
    void appendText(const QString &msg);
    // Keeps the teacher's chat of the experience lesson in the local store.
    void saveExperienceLessonChatLog();
    // Tells the page that the experience lesson started or ended, and when.
    virtual void experienceLessonStatusChanged(const ClassEntry *classEntry);
    void recoverExperienceLessonChatLog();
    void injectJavaScriptWindowObject();
    void pageLoadFinished(bool ok);
    void timeOutCheckPageLoadResult();
    void slotNetworkFinished(QNetworkReply *reply);
    void handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Loads one of the client's own chat pages, whose origin may then see the
    // chat's objects.
    void loadOwnPage(const QUrl &url);
    // A new document replaced the page's last one.
    void pageReplaced();
    void startLoadCheck();
    void stopLoadCheck();
    void delayedLogIn();
    void switchToHttps();
    void resetSteps();
    // The page address on the backup line of the IM page when the address is
    // on its main line; empty when there is nothing to move to.
    QString backupLineUrl(const QString &url) const;
    void runScript(const QString &script);
    void runGuarded(const QString &script, const QString &errorText);
    static QString classStatusHint(const ClassEntry &classEntry);

    std::shared_ptr<ChatwebChannel> channel;
    // Shared with the page's replies, which may outlive the view's members.
    std::shared_ptr<KeptPictures> keptPictures;
    PictureFailures pictureFailures;
    bool pageReady = false;
    bool resetDone = false;
    bool badGateway = false;
    int reloadCount = 0;
    int checkTimerId = 0;
    QString pageUrl;
    QDateTime loadStartTime;
    int httpsTried = 0;

    int checkIntervalMs = 2000;
    int loginDelayMs = 500;
    int recoveryIntervalMs = 500;
};
