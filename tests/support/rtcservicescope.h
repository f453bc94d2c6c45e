#pragma once

#include "platform/vedramedia/vedramediatest.h"
#include "stream/rtc/rtcstreamcontext.h"
#include "stream/rtc/rtcstreamsession.h"
#include "stream/streamcontextsignal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QtTest>

// The rtc service started over the VedraMedia stand-in for the length of a
// test, and ended with it; the stand-in's machine is reset first.
class RtcServiceScope
{
public:
    explicit RtcServiceScope(bool start = true)
    {
        VedraMediaSdk::Test::reset();
        StreamContextSignal::registerMetaTypes();
        if (start) {
            RtcStreamContext::initialize(QStringLiteral(
                R"({"appId": "app1", "userId": "t1", "userName": "Teacher", "rtcReportServerUrl": ""})"));
        }
    }

    ~RtcServiceScope()
    {
        if (StreamContext::isInitialized() && StreamContext::current()) {
            StreamContext::current()->_uninitialize();
        }
        StreamContext::destroyAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    RtcStreamContext *context() const { return qobject_cast<RtcStreamContext *>(StreamContext::current()); }
    RtcStreamSession *session() const { return qobject_cast<RtcStreamSession *>(StreamSession::current()); }
};
