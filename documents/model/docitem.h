#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class SlideAdapter;
class QWidget;

// One class document on the teacher's side: its identity, file information
// and the class-board commands that announce its state to the class. Owns
// its SlideAdapter; subclasses create it in their constructors. An item is
// opened at most once. GUI thread only.
class DocItem : public QObject
{
    Q_OBJECT

public:
    // path is the local path or URL, kept unchanged; container is the class
    // board's content widget (not owned).
    DocItem(const QString &docId, QWidget *container, const QString &path);
    ~DocItem() override;

    // Opens the document through the adapter once; later calls answer true
    // without touching the adapter.
    virtual bool open() = 0;
    virtual bool isOpened();
    // Emits signal_fileNameChanged(displayName()).
    virtual void setDisplayName(const QString &name);
    virtual void setBackupUrls(const QStringList &urls);
    virtual void hideView();
    virtual void closeView();
    // Null without adapter.
    virtual SlideAdapter *adapter();
    virtual int currentSlideIndex();
    virtual int currentSlideStep();
    virtual double scrollRate();
    // Whether the document has pages to announce (audio and video: false).
    virtual bool isPaged();
    // Whether the class is told about the document at all: true for every item.
    virtual bool isSharedWithClass();
    // Whether the document's view is a window of its own with a geometry.
    virtual bool isFloating();
    virtual QWidget *floatingWidget();
    virtual bool isFullScreen();
    virtual QRect geometry();
    virtual bool isFixed();
    // The commands below go to the user id `to`, or to everybody when empty.
    // "openDoc" with the path as URL (audio and video: the first of several
    // ";"-joined URLs, the rest appended to the backups).
    virtual void sendOpenDoc(const QString &to);
    // "updateDocGeometry"; floating documents only.
    virtual void sendGeometry(const QString &to);
    // "gotoDocPage", and "scrollPage" for scrolling courseware; paged documents only.
    virtual void sendControl(const QString &to);
    // aspects holds "control" and/or "geometry"; empty means both, control first.
    virtual void sync(const QString &aspects, const QString &to);

    int docType() const { return m_docType; }
    QString docId() const { return m_docId; }
    // The explicit display name, else the file name.
    QString displayName() const;
    QString filePath() const { return m_filePath; }
    QStringList backupUrls() const { return m_backupUrls; }
    QWidget *container() const { return m_container.data(); }
    // The save name when set, else the file name part of the display name.
    QString exportName() const;
    void setSaveName(const QString &name) { m_saveName = name; }
    // r moved from screen coordinates into the container widget's.
    QRect mapToContainer(const QRect &r) const;

signals:
    void signal_fileNameChanged(const QString &new_title);
    void signal_openedFinished(bool);

public slots:
    // The floating view moved: tells the whole class.
    void onGeometryUpdated(bool fullScreen, const QRect &geometry);

protected:
    // Called by subclass constructors.
    void setDocType(int type) { m_docType = type; }
    void setAdapter(SlideAdapter *adapter);
    void setFileName(const QString &name) { m_fileName = name; }
    QString fileName() const { return m_fileName; }
    int containerWidth() const;

private:
    int m_docType = 0;
    QString m_docId;
    QString m_fileName;
    QString m_displayName;
    QString m_filePath;
    QStringList m_backupUrls;
    QString m_saveName;
    QPointer<QWidget> m_container;
    std::unique_ptr<SlideAdapter> m_adapter;
};

// Opens through the adapter once; the picture, web picture and slide-show
// items share this behaviour.
class OpenOnceDocItem : public DocItem
{
    Q_OBJECT

public:
    using DocItem::DocItem;

    bool open() override;
    bool isOpened() override { return m_opened; }

private:
    bool m_opened = false;
};
