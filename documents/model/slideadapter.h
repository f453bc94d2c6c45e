#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// The renderer of one class document: opens it, owns the widget that shows
// it, turns its pages and reports what happens to it. Page bars, containers
// and class boards reach a document only through this interface. The base
// answers "success" to every navigation call so that callers need not know
// the kind of document. Made without Qt parent by its item (or the student's
// board) and deleted with it. GUI thread only.
class SlideAdapter : public QObject
{
    Q_OBJECT

public:
    SlideAdapter(const QString &docId, QWidget *container);
    ~SlideAdapter() override;

    // Opens a local path or URL; true when opening started or succeeded.
    virtual bool openPresentation(const QString &path) = 0;
    // The base ignores the backups; the web courseware tries them in turn.
    virtual bool openPresentation(const QString &path, const QStringList &backupUrls);
    // The widget that shows the document, laid out by the container; may be null.
    virtual QWidget *view();
    virtual void startShow();
    // Fits the view to the container's current size; the argument is unused.
    virtual void fitToContainer(int);
    // The document comes to the foreground / goes to the background.
    virtual void activate();
    virtual void deactivate();
    // Releases the view.
    virtual void closeView();
    virtual bool isOpened();
    virtual bool gotoFirst();
    virtual bool gotoPrevious();
    virtual bool gotoNext();
    virtual bool gotoLast();
    virtual bool gotoSlide(int page, int step);
    // Scrolls the page to a vertical offset in pixels.
    virtual bool scrollTo(int offset);
    // Applies a scroll position received from the class: a fraction of the
    // contents height on the given page.
    virtual bool onScrollMessage(double rate, int page);
    // Current page, counted from 1; 0 when unknown.
    virtual int currentSlideIndex();
    virtual int currentSlideStep();
    // Vertical scroll position as a fraction of the contents height.
    virtual double scrollRate();
    virtual int slidesCount();
    // JSON array text with information on each page.
    virtual QString slidesInfo();
    // Whether the page exposes its slide script interface.
    virtual bool hasSlideApi();
    // Whether the document takes the given page as it is, without a script
    // round trip: true for every document but web courseware.
    virtual bool acceptsPageDirectly(int page);
    // Replays a remote user's mouse event on the document.
    virtual bool dispatchMouseEvent(const QString &uid, const QString &name, int type, int x, int y, int width,
                                    int height, bool isself);
    // Allows or stops mouse input on the view; the base only answers true.
    virtual bool setMouseEnabled(bool enabled);
    virtual bool isAVDoc();
    // The document's display name (audio and video show it as their title).
    virtual void setDocName(const QString &name);
    // 1 PowerPoint, 3 picture, 4 whiteboard, 5 web courseware, 6 web
    // picture, 7 video, 8 audio; 0 in the base.
    virtual int docType();
    // Equals docType() unless a document finds out a finer kind (web
    // courseware: 2 PDF, 12 Word, 11 "icourse", else 5).
    virtual int docSubType();

    QString docId() const { return m_docId; }
    QWidget *container() const { return m_container.data(); }
    // Asks the teacher for this document's current state ("control",
    // "geometry"; empty for both). Nothing without a class or a teacher id.
    void requestDocSync(const QString &aspects);

signals:
    // Common failure report: code is the adapter's own error number, source
    // the failed step ("initialize" for opening), desc technical, help advice.
    void signal_exception(int code, const QString &source, const QString &desc, const QString &help);
    void signal_slideOpened(bool successed);
    // A document whose opening had started (openPresentation answered true)
    // cannot be shown after all; its owner closes it.
    void signal_slideOpenFailed();
    void signal_slideWillEnd();
    void signal_mouseEvent(QEvent::Type type, QPoint pos, QSize rect);
    void signal_subTypeUpdate();
    void signal_mouseClickedEvent(int type, QPoint pos, QSize rect);

private:
    QString m_docId;
    QPointer<QWidget> m_container;
};
