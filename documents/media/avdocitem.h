#pragma once

#include "documents/model/docitem.h"

#include <memory>

class AVPlayerBaseView;
class ReportOnlineDocInfo;

// An audio or video document on the teacher's side. It has no slide adapter:
// it plays in a floating master-mode player view of its own, whose state
// changes, activation, minimising and progress requests it sends to the
// class. Closing the view keeps the position for the next opening.
// GUI thread only.
class AVDocItem : public DocItem
{
    Q_OBJECT

public:
    AVDocItem(const QString &docId, QWidget *container, const QString &urlText);
    ~AVDocItem() override;

    bool open() override = 0;
    bool isOpened() override { return m_opened; }
    // Shows the name as the view's title; sends no file-name change.
    void setDisplayName(const QString &name) override;
    void hideView() override;
    // Keeps the position and deletes the view.
    void closeView() override;
    bool isPaged() override { return false; }
    bool isFloating() override { return true; }
    QWidget *floatingWidget() override;
    bool isFullScreen() override { return false; }
    // QRect(0, 0, 1, 1) without a view.
    QRect geometry() override;
    void sendControl(const QString &to) override;

    virtual void onLoadedNotify() = 0;
    virtual void onLoadErrorNotify(int code, const QString &msg) = 0;

    AVPlayerBaseView *playerView() const { return m_view.get(); }
    int savedPosition() const { return m_savedPosition; }

signals:
    void signal_playStateChanged(int playState, int position);

public slots:
    void onPlayerControlUpdated(int playState, int position);
    void onPlayerHidden();
    void onRequestProgress();
    void onPlayerActivated();
    void onLoadSuccess();
    void onLoadError(int code, const QString &msg);

protected:
    // Makes the view (master mode) once; the subclass builds its look.
    void ensurePlayerView();
    virtual AVPlayerBaseView *makePlayerView() = 0;
    // The shared opening; name is "AudioDocItem" or "VideoDocItem".
    bool openAs(const char *name, bool video);
    void finishReport(const char *name, int status, const QString &extra);
    void reportLoadError(const char *name, int code, const QString &msg);
    QString explicitName() const { return m_explicitName; }

private:
    void connectPlayerView();

    std::unique_ptr<AVPlayerBaseView> m_view;
    std::unique_ptr<ReportOnlineDocInfo> m_openReport;
    QString m_explicitName;
    bool m_opened = false;
    int m_savedPosition = 0;
};

// An audio document (type 8) in a fixed-size 353 x 60 panel.
class AudioDocItem final : public AVDocItem
{
    Q_OBJECT

public:
    AudioDocItem(const QString &docId, QWidget *container, const QString &urlText);

    bool open() override;
    bool isFixed() override { return true; }
    void onLoadedNotify() override;
    void onLoadErrorNotify(int code, const QString &msg) override;

protected:
    AVPlayerBaseView *makePlayerView() override;
};

// A video document (type 7) in a 640 x 360 window that can go full screen.
class VideoDocItem final : public AVDocItem
{
    Q_OBJECT

public:
    VideoDocItem(const QString &docId, QWidget *container, const QString &urlText);

    bool open() override;
    bool isFullScreen() override;
    void onLoadedNotify() override;
    void onLoadErrorNotify(int code, const QString &msg) override;

protected:
    AVPlayerBaseView *makePlayerView() override;
};
