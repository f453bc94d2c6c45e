#pragma once

// Stand-ins for the document tests: an adapter whose page state the test
// sets and whose calls it records, an item around it, and an IM session that
// records the commands it would send.
#include "documents/model/docitem.h"
#include "documents/web/webpptadapter.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"

#include <QStringList>

// Page, step, page count, kind and page measures as the test sets them;
// every call the bars and containers make is recorded by name.
class TestSlideAdapter : public WebPPTAdapter
{
public:
    // createdAs is the number web courseware is made with (its sub type).
    TestSlideAdapter(const QString &docId, QWidget *container, int type = 5, int createdAs = 0)
        : WebPPTAdapter(docId, container, createdAs ? createdAs : type)
        , type(type)
    {}

    QStringList calls;
    int page = 1;
    int step = 0;
    int count = 0;
    int type;
    int subType = -1; // -1: the web courseware's own answer
    bool opened = true;
    int content = 0;
    int offset = 0;
    int viewport = 0;
    QWidget *shownView = nullptr;
    // Reads the page bar makes on every poll (page, kind or open state).
    int pollReads = 0;

    bool openPresentation(const QString &path, const QStringList &) override
    {
        calls << QStringLiteral("openPresentation(%1)").arg(path);
        return true;
    }
    QWidget *view() override { return shownView; }
    void fitToContainer(int) override { calls << QStringLiteral("fitToContainer"); }
    void activate() override { calls << QStringLiteral("activate"); }
    void deactivate() override { calls << QStringLiteral("deactivate"); }
    bool isOpened() override
    {
        ++pollReads;
        return opened;
    }
    bool gotoFirst() override { return record("gotoFirst"); }
    bool gotoPrevious() override { return record("gotoPrevious"); }
    bool gotoNext() override { return record("gotoNext"); }
    bool gotoLast() override { return record("gotoLast"); }
    bool scrollTo(int to) override { return record(QStringLiteral("scrollTo(%1)").arg(to)); }
    int currentSlideIndex() override
    {
        ++pollReads;
        calls << QStringLiteral("currentSlideIndex");
        return page;
    }
    int currentSlideStep() override { return step; }
    int slidesCount() override { return count; }
    bool setMouseEnabled(bool on) override
    {
        return record(QStringLiteral("setMouseEnabled(%1)").arg(on ? "true" : "false"));
    }
    int docType() override
    {
        ++pollReads;
        return type;
    }
    int docSubType() override { return subType >= 0 ? subType : WebPPTAdapter::docSubType(); }
    int viewportHeight() override { return viewport; }
    int contentHeight() override { return content; }
    int scrollY() override { return offset; }

    int countOf(const QString &call) const { return calls.count(call); }

private:
    bool record(const QString &call)
    {
        calls << call;
        return true;
    }
};

// An item of any type over a TestSlideAdapter; floating when given a geometry.
class TestDocItem : public OpenOnceDocItem
{
public:
    TestDocItem(const QString &docId, QWidget *container, const QString &path, int type, int createdAs = 0)
        : OpenOnceDocItem(docId, container, path)
    {
        setDocType(type);
        setAdapter(new TestSlideAdapter(docId, container, type, createdAs));
    }

    TestSlideAdapter *testAdapter() { return static_cast<TestSlideAdapter *>(adapter()); }

    bool floating = false;
    QRect rect;
    bool isFloating() override { return floating; }
    bool isFullScreen() override { return !floating; }
    QRect geometry() override { return rect; }
};

// The IM session with its channel replaced by a record of the command texts.
class RecordingImSession : public DefaultImSession
{
public:
    QStringList sent;
    void sendOnlineDocCmd(const QString &command, const QString &) override { sent << command; }
};
