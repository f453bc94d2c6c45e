#pragma once

#include <QFrame>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class QWebView;
class StudentRankWebAdapter;

// The frame of the student ranking page in the explore frame's ranking
// panel. The view and its bridge are made at the first load and kept; every
// finished load lets the bridge watch (then refresh) the ranking 3000 ms
// later. GUI thread only.
class StudentRankFrame : public QFrame
{
    Q_OBJECT

public:
    explicit StudentRankFrame(QWidget *parent = nullptr);
    ~StudentRankFrame() override;

    // Makes the view when missing, remembers the address and loads it.
    void loadPage(const QString &url);
    // Empties the page (the class was left); nothing before the first load.
    void unloadPage();
    // The panel opened or closed: -1 before the first load, else 0. The
    // page needs no notice of it.
    int setActive(bool active);

    QString pageUrl() const { return m_pageUrl; }
    QWebView *view() const;
    StudentRankWebAdapter *bridge() const;

public slots:
    void loadFinished(bool result);
    // Loads the remembered address again (the error page's retry).
    void reload();

private:
    void setupWebView();

    QString m_pageUrl;
    QPointer<QWebView> m_webView;
    QSharedPointer<StudentRankWebAdapter> m_bridge;
};
