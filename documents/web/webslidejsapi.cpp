/*
 * Builds the JavaScript texts that move and query a courseware page; nothing here runs them. The
 * probe scripts find out what a page offers, createForApi turns the interface name into a matching
 * table, and the caller then asks that table for each operation's text. Callers count pages from
 * 1, and the goto scripts subtract one for the page.
 */
#include "documents/web/webslidejsapi.h"

WebSlideJsApi::WebSlideJsApi(const QString &apiName)
    : m_apiName(apiName)
{}

WebSlideJsApi::~WebSlideJsApi() = default;

// The caller owns the returned object. Names are matched exactly, and anything else, an empty
// probe result included, gives the base table with an empty name.
WebSlideJsApi *WebSlideJsApi::createForApi(const QString &apiName)
{
    if (apiName == QLatin1String("window.playbackController")) {
        return new WebPPTJsApi;
    }
    if (apiName == QLatin1String("window.slideAPI")) {
        return new H5PPTJsApi;
    }
    return new WebSlideJsApi(QString());
}

QString WebSlideJsApi::gotoFirstScript()
{
    return QString();
}
QString WebSlideJsApi::gotoPreviousScript()
{
    return QString();
}
QString WebSlideJsApi::gotoNextScript()
{
    return QString();
}
QString WebSlideJsApi::gotoLastScript()
{
    return QString();
}
QString WebSlideJsApi::gotoSlideScript(int, int, bool)
{
    return QString();
}
QString WebSlideJsApi::currentSlideIndexScript()
{
    return QString();
}
QString WebSlideJsApi::currentSlideStepScript()
{
    return QString();
}
QString WebSlideJsApi::slidesCountScript()
{
    return QString();
}
QString WebSlideJsApi::slidesInfoScript()
{
    return QString();
}
bool WebSlideJsApi::supportsSlidesInfo()
{
    return false;
}
bool WebSlideJsApi::handlesMouseEvents()
{
    return true;
}

QString WebSlideJsApi::scrollToScript(int offset)
{
    return QStringLiteral("window.slideAPI.scrollTo(%1);").arg(offset);
}

// The script has no return: its result is the value of the last expression evaluated. The strings
// must stay equal to the names createForApi compares, and window.slideAPI wins when a page offers
// both.
QString WebSlideJsApi::apiProbeScript()
{
    return QStringLiteral("if(window.slideAPI) {    'window.slideAPI'; }else if(window.playbackController){    "
                          "'window.playbackController'; }else {   ''; }");
}

// Tests the object before its property, so a page without window.slideAPI yields an empty string
// instead of a script error.
QString WebSlideJsApi::slideTypeProbeScript()
{
    return QStringLiteral(
        "if(window.slideAPI && window.slideAPI.slideType){    window.slideAPI.slideType; }else {    ''; }");
}

QString WebSlideJsApi::slidesInfoProbeScript()
{
    return QStringLiteral("if(window.slideAPI.slidesInfo){ 'window.slideAPI.slidesInfo'; }");
}

// ---- window.playbackController ------------------------------------------------

WebPPTJsApi::WebPPTJsApi()
    : WebSlideJsApi(QStringLiteral("window.playbackController"))
{}

// The command is dropped, not queued, while the player reports a running transition. One arg()
// call replaces each %1 in the text.
QString WebPPTJsApi::gotoFirstScript()
{
    return QStringLiteral("if(%1.playbackState() != 'playingTransition'){    %1.gotoFirstSlide(); }").arg(apiName());
}

QString WebPPTJsApi::gotoPreviousScript()
{
    return QStringLiteral("if(%1.playbackState() != 'playingTransition'){   %1.gotoPreviousStep(); }").arg(apiName());
}

// If the player throws, the catch branch first jumps to the position kept in the window's own
// variables and then steps on from there.
QString WebPPTJsApi::gotoNextScript()
{
    return QStringLiteral("try {  if(%1.playbackState() != 'playingTransition') {     %1.gotoNextStep(); }} catch "
                          "(e) {  %1.gotoSlide(window.currentSlideIndex, window.currentSlideStep);  "
                          "%1.gotoNextStep();}")
        .arg(apiName());
}

QString WebPPTJsApi::gotoLastScript()
{
    return QStringLiteral("if(%1.playbackState() != 'playingTransition'){   %1.gotoLastSlide(); }").arg(apiName());
}

// For page 3 and step 1, a user action gives "window.playbackController.gotoSlide(2)" and ignores
// the step. Otherwise the text sets window.enableGotoSlide and then calls the page's own
// window.gotoSlide(2,1), in that order.
QString WebPPTJsApi::gotoSlideScript(int page, int step, bool userAction)
{
    if (userAction) {
        return QStringLiteral("%1.gotoSlide(%2)").arg(apiName()).arg(page - 1);
    }
    return QStringLiteral("window.enableGotoSlide = true;window.gotoSlide(%1,%2);").arg(page - 1).arg(step);
}

QString WebPPTJsApi::currentSlideIndexScript()
{
    return QStringLiteral("%1.currentSlideIndex()").arg(apiName());
}
QString WebPPTJsApi::currentSlideStepScript()
{
    return QStringLiteral("window.currentSlideStep");
}
QString WebPPTJsApi::slidesCountScript()
{
    return QStringLiteral("window.slidesCount");
}

// ---- window.slideAPI ------------------------------------------------------------

H5PPTJsApi::H5PPTJsApi()
    : WebSlideJsApi(QStringLiteral("window.slideAPI"))
{}

// gotoFirstSlide is treated as optional: a page without it is sent to slide 0, step 0.
QString H5PPTJsApi::gotoFirstScript()
{
    return QStringLiteral("if(%1.gotoFirstSlide) {  %1.gotoFirstSlide();} else {   %1.gotoSlide(0, 0);}")
        .arg(apiName());
}

QString H5PPTJsApi::gotoPreviousScript()
{
    return QStringLiteral("%1.gotoPreviousStep()").arg(apiName());
}
QString H5PPTJsApi::gotoNextScript()
{
    return QStringLiteral("%1.gotoNextStep()").arg(apiName());
}

// Without gotoLastSlide the target is computed in the page: with 12 slides it goes to index 11, at
// step 0.
QString H5PPTJsApi::gotoLastScript()
{
    return QStringLiteral(
               "if(%1.gotoLastSlide) {  %1.gotoLastSlide();} else {   %1.gotoSlide(%1.slidesCount() - 1, 0);}")
        .arg(apiName());
}

// The step is always passed and the user-action flag makes no difference: page 3, step 2 gives
// "window.slideAPI.gotoSlide(2, 2)".
QString H5PPTJsApi::gotoSlideScript(int page, int step, bool)
{
    return QStringLiteral("%1.gotoSlide(%2, %3)").arg(apiName()).arg(page - 1).arg(step);
}

QString H5PPTJsApi::currentSlideIndexScript()
{
    return QStringLiteral("%1.currentSlideIndex()").arg(apiName());
}
QString H5PPTJsApi::currentSlideStepScript()
{
    return QStringLiteral("%1.currentSlideStep()").arg(apiName());
}
QString H5PPTJsApi::slidesCountScript()
{
    return QStringLiteral("%1.slidesCount()").arg(apiName());
}

// Checks for the function in the page itself, because supportsSlidesInfo answers true for this
// table without looking at the page; where it is missing the script yields undefined.
QString H5PPTJsApi::slidesInfoScript()
{
    return QStringLiteral("if(typeof %1.slidesInfo == 'function'){  %1.slidesInfo();}").arg(apiName());
}

bool H5PPTJsApi::supportsSlidesInfo()
{
    return true;
}
bool H5PPTJsApi::handlesMouseEvents()
{
    return false;
}
