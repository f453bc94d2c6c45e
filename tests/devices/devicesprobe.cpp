// devices_probe: a client process of its own for the device choice kept
// across restarts. It opens the client context of the given application
// folder, starts the stream service on its stand-in with a second device of
// each kind, refreshes a new device controller, chooses the given devices
// when asked, and prints the current ids as one JSON line before it saves
// the local data and ends.
//
// Usage: devices_probe <application folder> vm|agora [choose <camera> <microphone> <speaker>]
#include "agoratestfixture.h"

#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "devices/devicecontroller.h"
#include "foundation/fileutils.h"
#include "platform/vedramedia/vedramediatest.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmstreamcontext.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: devices_probe <application folder> vm|agora [choose <camera> <mic> <speaker>]\n");
        return 2;
    }
    utility::setApplicationDirPathOverride(args.at(1));
    StreamContextSignal::registerMetaTypes();
    if (!initializeClientContext()) {
        return 1;
    }
    const bool vm = args.at(2) == QLatin1String("vm");
    if (vm) {
        VedraMediaSdk::Test::reset();
        VedraMediaSdk::Test::plugDevice(1, "camera-1", "Second Camera");
        VedraMediaSdk::Test::plugDevice(2, "microphone-1", "Second Microphone");
        VedraMediaSdk::Test::plugDevice(3, "speaker-1", "Second Speaker");
        VmStreamContext::initialize();
    } else {
        agoratest::start();
        if (!agoratest::engine()) {
            return 1;
        }
        agoratest::engine()->setDevices(agora::rtc::VIDEO_CAPTURE_DEVICE,
                                        {{QStringLiteral("camA"), QStringLiteral("Camera A")},
                                         {QStringLiteral("camB"), QStringLiteral("Camera B")}});
    }
    QCoreApplication::processEvents();
    int result = 0;
    {
        DeviceController devices;
        devices.refreshDevices();
        if (args.size() >= 7 && args.at(3) == QLatin1String("choose")) {
            devices.setCurrentCamera(args.at(4));
            devices.setCurrentMicrophone(args.at(5));
            devices.setCurrentSpeaker(args.at(6));
        }
        const QJsonObject ids{{"camera", devices.currentCameraId()},
                              {"microphone", devices.currentMicrophoneId()},
                              {"speaker", devices.currentSpeakerId()}};
        std::printf("%s\n", QJsonDocument(ids).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }
    if (vm) {
        if (StreamContext::current()) {
            StreamContext::current()->_uninitialize();
        }
        VmStreamContext::uninitializeRtmpContext();
    }
    agoratest::stop();
    uninitializeClientContext();
    return result;
}
