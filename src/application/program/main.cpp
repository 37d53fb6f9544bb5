#include <QApplication>
#include <QDBusConnection>
#include <string>
#include <string_view>
#include <vector>

#include "application/AppDelegate.h"
#include "application/ApplicationTranslations.h"
#include "application/LogindWorkspaceNotifier.h"
#include "application/PlayerWindowRaising.h"
#include "application/QLDocumentController.h"
#include "application/SessionInstance.h"
#include "media-player/MediaPlayer.h"
#include "media-player/NowPlayingManager.h"
#include "media-player/renderers/QLAudioSpatializationInterposition.h"
#include "platform/appkit/DesktopAccessibilityDisplayOptions.h"
#include "platform/appkit/DisplayServerProbe.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSWindowRestorationStore.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainBundle.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/URL.h"
#include "platform/mediaplayer/MPRISNowPlayingInfoCenter.h"
#include "platform/video-output/VideoOutputChoice.h"

namespace {

// The option of the bus's service file: the bus started the player for a request that follows.
constexpr const char* kServiceOption = "--dbus-service";
// Picks how video is drawn instead of leaving it to what the GL context reports: "opengl" or
// "raster". For checks by hand and for benchmarks.
constexpr const char* kVideoOutputOption = "--video-output=";

// The environment the toolkit picks its display from, with its own -platform option.
platform::DisplayEnvironment displayEnvironment(int argc, char* argv[]) {
    platform::DisplayEnvironment environment = platform::DisplayEnvironment::current();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform") {
            environment.chosenPlatform = argv[i + 1];
        }
    }
    return environment;
}

}  // namespace

// The player: one process per desktop session. The windows of the last run come back, and every
// file named on the command line opens in its own window of that process (one already back is
// brought forward); with neither, the Open panel asks for a file. A later launch hands its files
// to the running process and ends.
int main(int argc, char* argv[]) {
    platform::keepLargeBlocksInMappings();
    quillon::QLInterposeAudioSpatializationOnce();

    platform::escapeQtMessages();
    // Without a display the toolkit would abort the process, advising a reinstall.
    if (const auto problem = platform::whyNoDisplayServerAnswers(displayEnvironment(argc, argv))) {
        platform::logError("Quillon Player cannot show its windows: {}.", *problem);
        return 1;
    }
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillon-player"));
    QApplication::setDesktopFileName(QStringLiteral("org.quillon.player"));
    platform::setMainBundleDisplayName("Quillon Player");
    const quillon::ApplicationTranslations translations;

    // Qt has taken its own options out of argv; the rest name files. They are read as the bytes
    // they are: a file name need not be text (QApplication::arguments() would decode it).
    std::vector<std::string> arguments;
    bool startedByBus = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (i == 1 && argument == kServiceOption) {
            startedByBus = true;
            continue;
        }
        if (argument.starts_with(kVideoOutputOption)) {
            const std::string_view path =
                argument.substr(std::string_view(kVideoOutputOption).size());
            if (path == "opengl") {
                platform::VideoOutputChoice::force(platform::VideoOutputPath::openGL);
            } else if (path == "raster") {
                platform::VideoOutputChoice::force(platform::VideoOutputPath::raster);
            }
            continue;
        }
        arguments.emplace_back(argument);
    }
    std::vector<platform::URL> urls = quillon::SessionInstance::urlsFromArguments(arguments);

    quillon::SessionInstance instance(QDBusConnection::sessionBus());
    const auto role = instance.claim(urls, quillon::SessionInstance::launchPlatformData());
    if (role == quillon::SessionInstance::Role::handedOver) {
        return 0;
    }

    quillon::QLDocumentController& documentController = quillon::QLDocumentController::makeShared();
    platform::NSApplication application(qtApplication, &documentController);
    quillon::AppDelegate delegate;
    // Players pause before the machine sleeps and when the session is locked or left.
    const quillon::LogindWorkspaceNotifier workspaceNotifier;
    // The scrubber draws with more contrast while the desktop asks for it.
    const platform::DesktopAccessibilityDisplayOptions accessibilityDisplayOptions(
        QDBusConnection::sessionBus());
    application.setDelegate(&delegate);
    application.setMainMenu(delegate.makeMainMenu());
    // The windows' state belongs to the session's instance, which may just not answer.
    application.setRestoresWindows(role != quillon::SessionInstance::Role::independent);
    application.setOpensUntitledFileAtLaunch(!startedByBus);
    // A pause, a new rate (also one chosen while paused), a seek or another track is stored
    // within a second: after a crash the film comes back as the user left it. The position of a
    // playing film is stored at the store's steady pace.
    for (const char* name :
         {quillon::MediaPlayer::rateDidChangeNotification,
          quillon::MediaPlayer::desiredPlaybackRateDidChangeNotification,
          quillon::MediaPlayer::didSeekNotification,
          quillon::MediaPlayer::selectedVideoTrackDidChangeNotification,
          quillon::MediaPlayer::selectedAudioTrackDidChangeNotification,
          quillon::MediaPlayer::selectedPrimarySubtitlesTrackDidChangeNotification,
          quillon::MediaPlayer::selectedSecondarySubtitlesTrackDidChangeNotification}) {
        platform::NSWindowRestorationStore::shared().writePromptlyAfter(name);
    }
    application.setURLsToOpenAtLaunch(std::move(urls));
    instance.setHandlers(
        {[&application](const platform::LaunchActivation& launch) { application.activate(launch); },
         [&application](const std::vector<platform::URL>& handedOver,
                        const platform::LaunchActivation& launch) {
             application.openURLs(handedOver, launch);
         }});
    platform::MPRISNowPlayingInfoCenter::setRaiseHandler([&application, &documentController] {
        quillon::raiseWindowOfPlayer(quillon::NowPlayingManager::shared()->currentMediaPlayer(),
                                     documentController, application);
    });
    platform::MPRISNowPlayingInfoCenter::setOpenHandler(
        [&instance](const platform::URL& url) { instance.open({url}); });

    const int exitCode = application.run();
    platform::MPRISNowPlayingInfoCenter::setOpenHandler(nullptr);
    platform::MPRISNowPlayingInfoCenter::setRaiseHandler(nullptr);
    application.setDelegate(nullptr);
    return exitCode;
}
