#pragma once

#include <QString>

// The script texts that drive one family of courseware page interface. The
// adapter asks the table for the text of every operation and evaluates it in
// the page; pages are counted from 1 here and from 0 in the page. The base
// stands for a page without a known interface: its scripts are empty.
class WebSlideJsApi
{
public:
    explicit WebSlideJsApi(const QString &apiName);
    virtual ~WebSlideJsApi();

    // The table for the interface object the page offers
    // ("window.playbackController", "window.slideAPI"); the base otherwise.
    static WebSlideJsApi *createForApi(const QString &apiName);

    QString apiName() const { return m_apiName; }

    virtual QString gotoFirstScript();
    virtual QString gotoPreviousScript();
    virtual QString gotoNextScript();
    virtual QString gotoLastScript();
    // userAction: the teacher's own move, as opposed to following the class.
    virtual QString gotoSlideScript(int page, int step, bool userAction);
    virtual QString currentSlideIndexScript();
    virtual QString currentSlideStepScript();
    virtual QString slidesCountScript();
    virtual QString slidesInfoScript();
    virtual bool supportsSlidesInfo();
    // Whether clicks on the page go through the class (broadcast and
    // replayed) rather than straight to the page.
    virtual bool handlesMouseEvents();
    virtual QString scrollToScript(int offset);

    // Probes the adapter runs after every load.
    static QString apiProbeScript();
    static QString slideTypeProbeScript();
    static QString slidesInfoProbeScript();

private:
    QString m_apiName;
};

// Slide players publishing window.playbackController.
class WebPPTJsApi : public WebSlideJsApi
{
public:
    WebPPTJsApi();

    QString gotoFirstScript() override;
    QString gotoPreviousScript() override;
    QString gotoNextScript() override;
    QString gotoLastScript() override;
    QString gotoSlideScript(int page, int step, bool userAction) override;
    QString currentSlideIndexScript() override;
    QString currentSlideStepScript() override;
    QString slidesCountScript() override;
};

// H5, PDF and Word pages publishing window.slideAPI.
class H5PPTJsApi : public WebSlideJsApi
{
public:
    H5PPTJsApi();

    QString gotoFirstScript() override;
    QString gotoPreviousScript() override;
    QString gotoNextScript() override;
    QString gotoLastScript() override;
    QString gotoSlideScript(int page, int step, bool userAction) override;
    QString currentSlideIndexScript() override;
    QString currentSlideStepScript() override;
    QString slidesCountScript() override;
    QString slidesInfoScript() override;
    bool supportsSlidesInfo() override;
    bool handlesMouseEvents() override;
};
