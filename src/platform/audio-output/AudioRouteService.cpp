#include "platform/audio-output/AudioRouteService.h"

#include "platform/audio-output/PulseAudioRouteService.h"
#include "platform/foundation/NeverDestroyed.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

std::shared_ptr<AudioRouteService> AudioRouteService::shared() {
    // Asked for on the main thread, which must not wait for the server: the routes come later.
    // Never destroyed: its queue may be connecting while the process exits.
    static NeverDestroyed<std::shared_ptr<AudioRouteService>> service(
        PulseAudioRouteService::connectInBackground());
    return service.get();
}

void AudioRouteService::postRoutesDidChange() {
    NotificationCenter::defaultCenter().post(AudioRouteServiceRoutesDidChangeNotification,
                                             static_cast<const AudioRouteService*>(this));
}

}  // namespace platform
