#pragma once

#include <QFrame>
#include <QString>

class QWebView;

// The frame of the student ranking page in the floating control bar's
// ranking panel. The web view is made at the first load. GUI thread only.
class StudentRankFrame : public QFrame
{
    Q_OBJECT

public:
    explicit StudentRankFrame(QWidget *parent = nullptr);

    // Makes the view when missing, remembers the address and loads it.
    void load(const QString &url);
    // Empties the page (the class was left); nothing before the first load.
    void unload();
    // The panel opened or closed; the page needs no notice of it.
    void setActive(bool active);

    QString pageUrl() const { return m_pageUrl; }
    QWebView *view() const { return m_view; }

private:
    QString m_pageUrl;
    QWebView *m_view = nullptr;
};
