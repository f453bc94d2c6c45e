#pragma once

#include "documents/model/slideadapter.h"

#include <memory>

class AVPlayerBaseView;

// An audio or video document on a student's board: a follower-mode player
// view that applies the teacher's commands and asks the teacher for the
// "control" state whenever it needs one. Page operations keep the
// interface's neutral answers. GUI thread only.
class AVDocAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    AVDocAdapter(const QString &docId, QWidget *container);
    ~AVDocAdapter() override;

    // Opens the url text once; the same text again only shows the view.
    bool openPresentation(const QString &url) override;
    // The backups are joined to the url with ";" in their order.
    bool openPresentation(const QString &url, const QStringList &backupUrls) override;
    QWidget *view() override;
    void fitToContainer(int) override {}
    void activate() override;
    void deactivate() override;
    void closeView() override;
    bool isAVDoc() override { return true; }
    void setDocName(const QString &name) override;

    AVPlayerBaseView *playerView() const { return m_view.get(); }
    QString currentUrl() const { return m_currentUrl; }
    // Answers a member's progress request with the view's position.
    void feedbackPlayProgress(const QString &to);

public slots:
    void onRequestSyncControl();

protected:
    // Called by the subclass constructors with their look.
    void setPlayerView(AVPlayerBaseView *view);

private:
    std::unique_ptr<AVPlayerBaseView> m_view;
    QString m_currentUrl;
};

class AudioDocAdapter final : public AVDocAdapter
{
    Q_OBJECT

public:
    AudioDocAdapter(const QString &docId, QWidget *container);
    int docType() override { return 8; }
};

class VideoDocAdapter final : public AVDocAdapter
{
    Q_OBJECT

public:
    VideoDocAdapter(const QString &docId, QWidget *container);
    int docType() override { return 7; }
};
