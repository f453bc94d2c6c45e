#pragma once

#include "documents/model/slideadapter.h"
#include "platform/powerpoint/automationobject.h"

#include <QPointer>
#include <QString>

// Shows a slide deck as a slide show of the outside presentation program,
// driven through automation, with the show's window re-parented into the
// slide area (the container). The program is started on the first open and
// kept until closeView; each later open closes the previous presentation
// first. Failures reach the caller only as signal_exception. GUI thread only;
// automation calls are synchronous.
class PPTAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    PPTAdapter(const QString &docId, QWidget *container);
    // Closes the view.
    ~PPTAdapter() override;

    // False for an empty path, a program that cannot start, a file it cannot
    // open, and anything the automation layer throws.
    bool openPresentation(const QString &path) override;
    using SlideAdapter::openPresentation;
    void startShow() override;
    // Re-parents the show window into the container at its full size; the
    // next step forward then goes to the show as a click.
    void fitToContainer(int) override;
    void activate() override;
    void deactivate() override;
    // Releases the presentation and the program together with every object
    // and window taken from them.
    void closeView() override;
    bool isOpened() override;
    // Every navigation answers false without a running show.
    bool gotoFirst() override;
    bool gotoPrevious() override;
    // False, with signal_slideWillEnd, on the last click of the last slide.
    bool gotoNext() override;
    bool gotoLast() override;
    // The step is not used: the show starts the slide at its first click.
    bool gotoSlide(int page, int step) override;
    // -1 before a presentation is open or without a running show.
    int currentSlideIndex() override;
    // 0 before a presentation is open.
    int slidesCount() override;
    int docType() override;

    // The program's version text read at start ("16.0").
    QString version() const { return m_version; }

public slots:
    // Passes the program's errors on as signal_exception, except the one a
    // close of a presentation the program already dropped raises.
    void throwException(int code, const QString &source, const QString &desc, const QString &help);

private:
    bool openSteps(const QString &path);
    bool initialize();
    void runShow();
    // Drops the presentation's show and slides, which die with it.
    void forgetPresentation();
    void clickShow(quintptr window);

    // The application belongs to the container (its Qt parent), every other
    // object to the one it was taken from.
    QPointer<platform::automation::AutomationObject> m_application;
    QPointer<platform::automation::AutomationObject> m_presentations;
    QPointer<platform::automation::AutomationObject> m_presentation;
    QPointer<platform::automation::AutomationObject> m_slideShowView;
    QPointer<platform::automation::AutomationObject> m_slides;
    QString m_version;
    int m_slidesCount = 0;
    quintptr m_showWindow = 0;
    QString m_filePath;
    quintptr m_paneWindow = 0;
    bool m_showClicked = false;
};
