/*
 * Runs a deck in PowerPoint through automation and places the resulting show window inside the
 * container. Opening goes from starting the program, through the presentation and its slides, to
 * running the show and fitting its window; only then do navigation calls have a view to act on.
 * Two kinds of state must stay in step: the automation objects, each dependent on the one it came
 * from, and the native window handles. Fitting the window also decides whether the next forward
 * step is a click or an automation call.
 */
#include "documents/ppt/pptadapter.h"

#include "platform/os/nativewindows.h"
#include "platform/os/windowbus.h"
#include "platform/powerpoint/automationobject.h"

#include <QDebug>
#include <QWidget>

#include <cstdio>

using platform::automation::AutomationObject;

namespace {

const char kShowWindowClass[] = "screenClass";
const char kPaneClass[] = "paneClassDC";

} // namespace

PPTAdapter::PPTAdapter(const QString &docId, QWidget *container)
    : SlideAdapter(docId, container)
{
}

PPTAdapter::~PPTAdapter()
{
    // Inside a destructor this call resolves to this class's closeView(), so a further override
    // would not run.
    closeView();
}

bool PPTAdapter::openPresentation(const QString &path)
{
    // Anything thrown while opening ends here and becomes a plain false; no signal is emitted from
    // this handler.
    try {
        return openSteps(path);
    } catch (...) {
        // The debugger channel, not the log.
        std::fputs("OVAPP:PPT:catch ppt error\n", stderr);
        return false;
    }
}

bool PPTAdapter::initialize()
{
    // The running program is reused, so a second open goes straight to the presentation steps.
    if (m_application) {
        return true;
    }
    QWidget *frame = container();
    if (!frame) {
        throwException(4, QStringLiteral("initialize"), QStringLiteral("containerFrame is null"),
                       QStringLiteral("check if put valid containerFrame parameter in the constuctor"));
        return false;
    }
    // As a child of the container the object can disappear with it; the guarded pointer then reads
    // null instead of dangling.
    m_application = new AutomationObject(frame);
    connect(m_application, &AutomationObject::exception, this, &PPTAdapter::throwException);
    m_application->setControl(QStringLiteral("Powerpoint.Application"));
    m_application->dynamicCall("SetVisible(bool)", true);
    m_application->setProperty("DisplayAlerts", false);
    m_version = m_application->property("Version").toString();
    qInfo().noquote() << "Office PPT Version: " << m_version;
    m_presentations = m_application->querySubObject("Presentations");
    if (!m_presentations) {
        // Without its collection the program is of no use: let it go, so
        // that the next open starts it again rather than calling into nothing.
        closeView();
        throwException(2, QStringLiteral("initialize"), QStringLiteral("presentations is null"),
                       QStringLiteral("check if your computer installed microsoft office PowerPoint."));
        return false;
    }
    connect(m_presentations, &AutomationObject::exception, this, &PPTAdapter::throwException);
    return true;
}

bool PPTAdapter::openSteps(const QString &path)
{
    // The path is tested first, so an empty one never starts the program.
    if (path.isEmpty() || !initialize()) {
        return false;
    }
    m_slidesCount = 0;
    m_showClicked = false;
    if (m_presentation) {
        m_presentation->dynamicCall("Close()");
        delete m_presentation.data();
        forgetPresentation();
    }
    // PowerPoint's Open takes ReadOnly, Untitled and WithWindow after the file name: the deck is
    // opened read-only, under its own name and with a window.
    m_presentation = m_presentations->querySubObject("Open(const QString&, int, int, int)", path, 1, 0, 1);
    if (!m_presentation) {
        // The state is released before the error is reported, so a directly connected receiver
        // already finds the adapter closed and may open again.
        closeView();
        throwException(1, QStringLiteral("presentations.Open"), QStringLiteral("presentation is null"),
                       QStringLiteral("check if ppt file exists or type is invalid. "));
        return false;
    }
    connect(m_presentation, &AutomationObject::exception, this, &PPTAdapter::throwException);
    m_slides = m_presentation->querySubObject("Slides");
    if (!m_slides) {
        closeView();
        throwException(1, QStringLiteral("presentations.Open"), QStringLiteral("slides is null"),
                       QStringLiteral("check if ppt file exists or type is invalid. "));
        return false;
    }
    m_slidesCount = m_slides->property("Count").toInt();
    runShow();
    // Recorded last, because isOpened() depends on it: it is still false after a first open while
    // signal_slideOpened is being delivered. A show window that was not found does not prevent
    // this; runShow() reports error 3 and the open still returns true.
    m_filePath = path;
    return true;
}

void PPTAdapter::forgetPresentation()
{
    // Everything below was taken from the presentation and went with it.
    m_presentation = nullptr;
    m_slides = nullptr;
    m_slideShowView = nullptr;
    m_showWindow = 0;
    m_paneWindow = 0;
    m_filePath.clear();
}

void PPTAdapter::startShow()
{
    if (m_presentation) {
        runShow();
    }
}

void PPTAdapter::runShow()
{
    AutomationObject *settings = m_presentation->querySubObject("SlideShowSettings");
    AutomationObject *showWindow = settings ? settings->querySubObject("Run()") : nullptr;
    // Each link may be null and the chain then yields a null view, which the navigation methods
    // check for.
    m_slideShowView = showWindow ? showWindow->querySubObject("View") : nullptr;
    if (m_slideShowView) {
        m_slideShowView->dynamicCall("First()");
    }
    // In PowerPoint 2 is the minimized window state; it applies to the program's main window,
    // while the show has a window of its own.
    m_application->dynamicCall("SetWindowState", 2);

    m_showWindow = platform::os::findWindow(QString::fromLatin1(kShowWindowClass), QString());
    if (!m_showWindow) {
        m_paneWindow = 0;
        throwException(3, QStringLiteral("FindWindow"), QStringLiteral("not found"),
                       QStringLiteral("check if microsoft office powerpoint window class name is 'screenClass' "));
        return;
    }
    m_paneWindow = platform::os::findChildWindow(m_showWindow, QString::fromLatin1(kPaneClass), QString());
    // Must follow both window lookups, since fitting needs the show handle and the forward step
    // after it needs the pane handle.
    fitToContainer(0);
    emit signal_slideOpened(true);
}

void PPTAdapter::fitToContainer(int)
{
    QWidget *frame = container();
    if (!m_showWindow || !frame) {
        return;
    }
    platform::os::setWindowParent(m_showWindow, frame);
    platform::os::moveWindow(m_showWindow, QRect(0, 0, frame->width(), frame->height()), true);
    platform::os::showWindowAsync(m_showWindow, true);
    // Makes the next gotoNext() click again, also after a mere resize.
    m_showClicked = false;
}

void PPTAdapter::activate()
{
    // The lookup is repeated because the stored handle may be out of date. If nothing is found,
    // the earlier handle is kept and is still moved and shown below.
    const quintptr found = platform::os::findWindow(QString::fromLatin1(kShowWindowClass), QString());
    if (found) {
        m_showWindow = found;
        m_paneWindow = platform::os::findChildWindow(found, QString::fromLatin1(kPaneClass), QString());
        fitToContainer(0);
    }
    QWidget *frame = container();
    if (m_showWindow && frame) {
        platform::os::moveWindow(m_showWindow, QRect(0, 0, frame->width(), frame->height()), false);
        platform::os::showWindowAsync(m_showWindow, true);
    }
}

void PPTAdapter::deactivate()
{
    if (m_showWindow) {
        platform::os::showWindowAsync(m_showWindow, false);
    }
}

void PPTAdapter::closeView()
{
    // The collection, the show view, the slides and the windows all belong
    // to the program: none of them may be called once it is released.
    if (m_presentation) {
        m_presentation->clear();
    }
    forgetPresentation();
    // The application is a child of the container, which can outlive this adapter, so it has to be
    // deleted explicitly here.
    if (m_application) {
        m_application->clear();
        delete m_application.data();
    }
    m_application = nullptr;
    m_presentations = nullptr;
    m_slidesCount = 0;
    m_showClicked = false;
}

bool PPTAdapter::isOpened()
{
    return !m_filePath.isEmpty();
}

bool PPTAdapter::gotoFirst()
{
    if (!m_slideShowView) {
        return false;
    }
    // The result of the call is not examined: true says that a view existed and the command was
    // sent, not that the page changed.
    m_slideShowView->dynamicCall("First()");
    return true;
}

bool PPTAdapter::gotoPrevious()
{
    if (!m_slideShowView) {
        return false;
    }
    m_slideShowView->dynamicCall("Previous()");
    return true;
}

bool PPTAdapter::gotoLast()
{
    if (!m_slideShowView) {
        return false;
    }
    m_slideShowView->dynamicCall("Last()");
    return true;
}

bool PPTAdapter::gotoSlide(int page, int)
{
    if (!m_slideShowView) {
        return false;
    }
    m_slideShowView->dynamicCall("GotoSlide(int, Office::MsoTriState)", page, 0);
    return true;
}

bool PPTAdapter::gotoNext()
{
    if (!m_slideShowView) {
        qInfo().noquote() << "SlideControlBar::this->slideShowView == NULL";
        return false;
    }
    const int clickCount = m_slideShowView->dynamicCall("GetClickCount()").toInt();
    const int clickIndex = m_slideShowView->dynamicCall("GetClickIndex()").toInt();
    const int current = currentSlideIndex();
    qInfo().noquote() << "PPT current page index:" << current << ", clickIndex" << clickIndex << ", clickCount"
                      << clickCount;
    // Both conditions are needed. With 12 slides, slide 12 at click 2 of 3 still moves on; at
    // click 3 of 3 the end is signalled and nothing is sent to the show.
    if (current == m_slidesCount && clickIndex == clickCount) {
        qInfo().noquote() << "PPTAdapter: slide arrived at the last page";
        emit signal_slideWillEnd();
        return false;
    }
    if (m_showClicked) {
        qInfo().noquote() << "SlideControlBar::dynamicCall(\"Next()\")";
        m_slideShowView->dynamicCall("Next()");
    } else if (m_paneWindow) {
        clickShow(m_paneWindow);
    } else {
        qInfo().noquote() << "SlideControlBar::this->paneClassDC == NULL";
        clickShow(m_showWindow);
        // Applies only when no pane window was found. Version "16.0" gives 16.0 and gets Next()
        // after the click, "15.0" gets the click alone, and text that is not a number converts to
        // 0 and also gets the click alone.
        if (m_version.toDouble() > 15.9) {
            m_slideShowView->dynamicCall("Next()");
        }
    }
    return true;
}

void PPTAdapter::clickShow(quintptr window)
{
    // The first step after a fit goes to the window as a click, which also
    // gives the show the input focus it needs for later steps.
    platform::os::sendMessage(window, platform::os::wm::LButtonDown, platform::os::wm::MkLButton,
                              platform::os::wm::pointParam(1, 1));
    m_showClicked = true;
}

int PPTAdapter::currentSlideIndex()
{
    if (!m_presentation || !m_slides || !m_slideShowView) {
        return -1;
    }
    // The position within the show is just the fallback; the slide's index in the deck replaces it
    // when available, as that is the number comparable with the slide count.
    int index = m_slideShowView->property("CurrentShowPosition").toInt();
    if (AutomationObject *slide = m_slideShowView->querySubObject("Slide")) {
        index = slide->property("SlideIndex").toInt();
        // Each query creates a new object, and gotoNext() asks on every step; without the delete
        // they would pile up until the view is released.
        delete slide;
    }
    return index;
}

int PPTAdapter::slidesCount()
{
    return m_presentation && m_slides ? m_slidesCount : 0;
}

int PPTAdapter::docType()
{
    return 1;
}

void PPTAdapter::throwException(int code, const QString &source, const QString &desc, const QString &help)
{
    // Reached both from the automation objects' exception signals and from direct calls here, so
    // this filter sees every error before it is passed on.
    if (desc.startsWith(QLatin1String("Presentation.Close : Object does not exist"))) {
        return;
    }
    emit signal_exception(code, source, desc, help);
}
