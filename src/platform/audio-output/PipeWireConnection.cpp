/*
 * Keeps a client connection to a PipeWire server on its own thread loop, with a mirror of the
 * server's graph: nodes, links between nodes, the default sink's name and the graph clock rate.
 * connect initializes the library once per process. open builds the loop, context and core,
 * registers the core and registry listeners, and waits through two round trips so the first
 * account is complete. The registry and metadata callbacks run on the loop's thread; they update
 * the maps and then call graphChanged, which wakes any waiter and runs the handler. roundTrip and
 * waitUntil wait on the loop, which requires the loop's lock (lock/unlock). A disconnection or a
 * stop request ends every wait.
 */
#include "platform/audio-output/PipeWireConnection.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format.h>
#include <spa/param/param.h>
#include <spa/pod/iter.h>
#include <spa/utils/json.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace platform {

namespace {

// How long to wait for the server's first account of its graph.
constexpr std::chrono::milliseconds kFirstAccountTimeout{3000};

// A null dictionary gives null, so callers can look up keys of objects that came with no
// properties.
const char* lookup(const spa_dict* props, const char* key) {
    return props != nullptr ? spa_dict_lookup(props, key) : nullptr;
}

// The whole text must be a base-10 number. For example, "48000" gives 48000, while "48k" (trailing
// characters), an empty string or a value above UINT32_MAX gives none.
std::optional<std::uint32_t> numberOf(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) {
        return std::nullopt;
    }
    return std::uint32_t(value);
}

// The "name" of a JSON object such as {"name":"alsa_output.pci-0000_00_1f.3.analog-stereo"}.
std::optional<std::string> nameInJson(const char* json) {
    if (json == nullptr) {
        return std::nullopt;
    }
    // Only the outermost object is searched, and the first "name" key decides. If its value is not
    // a string, or the text is not an object, the result is none.
    spa_json iterator;
    spa_json object;
    spa_json_init(&iterator, json, std::strlen(json));
    if (spa_json_enter_object(&iterator, &object) <= 0) {
        return std::nullopt;
    }
    char key[64];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        char value[512];
        if (std::strcmp(key, "name") == 0) {
            if (spa_json_get_string(&object, value, sizeof value) > 0) {
                return std::string(value);
            }
            return std::nullopt;
        }
        // Any other key's value is skipped whole, whatever its type, so nested objects or arrays
        // are never read as keys.
        const char* skipped = nullptr;
        if (spa_json_next(&object, &skipped) <= 0) {
            break;
        }
    }
    return std::nullopt;
}

// Ends a wait on the loop at an absolute deadline.
struct Deadline {
    // pw_thread_loop_get_time turns the relative timeout into an absolute time on the loop's
    // clock. Repeated waits inside one loop therefore share one deadline rather than each starting
    // afresh.
    explicit Deadline(pw_thread_loop* loop, std::chrono::milliseconds timeout) {
        pw_thread_loop_get_time(loop, &time,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
    }
    timespec time{};
};

}  // namespace

// The hooks registered with PipeWire and the bound metadata proxies. Each hook stays linked until
// globalRemove or the destructor removes it.
struct PipeWireConnection::Listeners {
    spa_hook core{};
    spa_hook registry{};
    // One bound metadata object. id matches its removal, connection reaches the owner from
    // callbacks, and isDefault tells "default" apart from "settings".
    struct Metadata {
        std::uint32_t id = 0;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        PipeWireConnection* connection = nullptr;
        bool isDefault = false;
    };
    Metadata defaults;
    Metadata settings;
};

struct PipeWireConnection::Callbacks {
    static void coreInfo(void* data, const pw_core_info* info) {
        auto* self = static_cast<PipeWireConnection*>(data);
        // The core's info sets the rate only while none is known yet. A "clock.rate" in the
        // settings metadata overwrites it at any time.
        if (info == nullptr || self->graphRate_ != 0) {
            return;
        }
        if (const auto rate = numberOf(lookup(info->props, "default.clock.rate"))) {
            self->graphRate_ = int(*rate);
        }
    }

    static void coreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<PipeWireConnection*>(data);
        // Only the reply to the latest sync counts; a late reply to an earlier sync has another
        // seq and is ignored.
        if (id == PW_ID_CORE && seq == self->pendingSync_) {
            self->synced_ = true;
            pw_thread_loop_signal(self->loop_, false);
        }
    }

    static void coreError(void* data, std::uint32_t id, int, int result, const char* message) {
        auto* self = static_cast<PipeWireConnection*>(data);
        // Errors of single objects (a node that went away while asked about) are not the
        // connection's.
        if (id == PW_ID_CORE && result == -EPIPE) {
            // disconnected acts only on its first call, so repeated errors report once.
            self->disconnected(message != nullptr && *message != '\0' ? message
                                                                      : "the server went away");
        }
    }

    static void global(void* data, std::uint32_t id, std::uint32_t, const char* type,
                       std::uint32_t, const spa_dict* props) {
        auto* self = static_cast<PipeWireConnection*>(data);
        // A node record is stored by id, so a repeated announcement replaces it. A link is kept
        // only when both of its end nodes parse as numbers.
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            Node node;
            node.id = id;
            if (const char* name = lookup(props, PW_KEY_NODE_NAME)) {
                node.name = name;
            }
            if (const char* description = lookup(props, PW_KEY_NODE_DESCRIPTION)) {
                node.description = description;
            }
            if (const char* mediaClass = lookup(props, PW_KEY_MEDIA_CLASS)) {
                node.mediaClass = mediaClass;
            }
            self->nodes_[id] = std::move(node);
            self->graphChanged();
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
            const auto output = numberOf(lookup(props, PW_KEY_LINK_OUTPUT_NODE));
            const auto input = numberOf(lookup(props, PW_KEY_LINK_INPUT_NODE));
            if (output && input) {
                self->links_[id] = Link{*output, *input};
                self->graphChanged();
            }
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            const char* name = lookup(props, PW_KEY_METADATA_NAME);
            Listeners::Metadata* metadata = nullptr;
            if (name != nullptr && std::strcmp(name, "default") == 0) {
                metadata = &self->listeners_->defaults;
            } else if (name != nullptr && std::strcmp(name, "settings") == 0) {
                metadata = &self->listeners_->settings;
            }
            // At most one "default" and one "settings" object is bound at a time; another of the
            // same name is ignored while the first is bound.
            if (metadata == nullptr || metadata->proxy != nullptr) {
                return;
            }
            metadata->proxy = static_cast<pw_proxy*>(pw_registry_bind(
                self->registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
            if (metadata->proxy == nullptr) {
                return;
            }
            metadata->id = id;
            metadata->connection = self;
            metadata->isDefault = metadata == &self->listeners_->defaults;
            // One static events table serves both metadata objects; the data pointer, which is
            // their Metadata record, tells them apart.
            static const pw_metadata_events events = [] {
                pw_metadata_events value{};
                value.version = PW_VERSION_METADATA_EVENTS;
                value.property = &Callbacks::metadataProperty;
                return value;
            }();
            pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(metadata->proxy),
                                     &metadata->listener, &events, metadata);
        }
    }

    // Removing the default metadata forgets the default sink's name. Removing the settings
    // metadata keeps the last graphRate_.
    static void globalRemove(void* data, std::uint32_t id) {
        auto* self = static_cast<PipeWireConnection*>(data);
        if (self->nodes_.erase(id) > 0 || self->links_.erase(id) > 0) {
            self->graphChanged();
        }
        for (Listeners::Metadata* metadata :
             {&self->listeners_->defaults, &self->listeners_->settings}) {
            if (metadata->proxy != nullptr && metadata->id == id) {
                spa_hook_remove(&metadata->listener);
                pw_proxy_destroy(metadata->proxy);
                metadata->proxy = nullptr;
                if (metadata->isDefault) {
                    self->defaultSinkName_.reset();
                    self->graphChanged();
                }
            }
        }
    }

    static int metadataProperty(void* data, std::uint32_t subject, const char* key, const char*,
                                const char* value) {
        auto* metadata = static_cast<Listeners::Metadata*>(data);
        PipeWireConnection* self = metadata->connection;
        // Only properties of the core object (the whole graph) are read; properties of single
        // nodes are ignored.
        if (subject != PW_ID_CORE) {
            return 0;
        }
        if (metadata->isDefault) {
            // A null key clears them all.
            if (key == nullptr || std::strcmp(key, "default.audio.sink") == 0) {
                // For example, key "default.audio.sink" with value {"name":"x"} gives "x". A null
                // value or unparsable JSON gives none, which also clears the name.
                self->defaultSinkName_ = key != nullptr ? nameInJson(value) : std::nullopt;
                self->graphChanged();
            }
        } else if (key != nullptr && std::strcmp(key, "clock.rate") == 0) {
            if (const auto rate = numberOf(value); rate && *rate > 0) {
                self->graphRate_ = int(*rate);
            }
        }
        return 0;
    }

    struct FormatQuery {
        PipeWireConnection* connection = nullptr;
        std::optional<PipeWireNodeFormat> format;
    };

    static void nodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                          const spa_pod* param) {
        auto* query = static_cast<FormatQuery*>(data);
        // Only the first EnumFormat parameter to arrive is kept; later ones are ignored.
        if (id != SPA_PARAM_EnumFormat || param == nullptr || query->format) {
            return;
        }
        PipeWireNodeFormat format;
        if (const spa_pod_prop* rate = spa_pod_find_prop(param, nullptr, SPA_FORMAT_AUDIO_rate)) {
            std::uint32_t count = 0;
            std::uint32_t choice = 0;
            // spa_pod_get_values gives the first value, which for a choice such as a range or an
            // enumeration is its default.
            const spa_pod* value = spa_pod_get_values(&rate->value, &count, &choice);
            std::int32_t number = 0;
            if (count > 0 && spa_pod_get_int(value, &number) >= 0 && number > 0) {
                format.sampleRate = number;
            }
        }
        if (const spa_pod_prop* positions =
                spa_pod_find_prop(param, nullptr, SPA_FORMAT_AUDIO_position)) {
            std::uint32_t values[SPA_AUDIO_MAX_CHANNELS];
            // At most SPA_AUDIO_MAX_CHANNELS positions are copied; count is how many were actually
            // copied.
            const std::uint32_t count =
                spa_pod_copy_array(&positions->value, SPA_TYPE_Id, values, SPA_AUDIO_MAX_CHANNELS);
            format.positions.assign(values, values + count);
        }
        query->format = std::move(format);
    }
};

PipeWireConnection::PipeWireConnection() : listeners_(std::make_unique<Listeners>()) {}

std::unique_ptr<PipeWireConnection> PipeWireConnection::connect(const char* threadName,
                                                                std::string* failure,
                                                                std::stop_token stop,
                                                                bool* unanswered) {
    static std::once_flag initialized;
    // Once per process: the library is initialized, and its own logging is silenced unless
    // PIPEWIRE_DEBUG is set.
    std::call_once(initialized, [] {
        pw_init(nullptr, nullptr);
        // PipeWire's own lines (a configuration it cannot read, a server it cannot reach) go
        // to the terminal past the player's log, and come again at every attempt to connect;
        // the player says what they mean, once. Asked for with PIPEWIRE_DEBUG, they come.
        if (std::getenv("PIPEWIRE_DEBUG") == nullptr) {
            pw_log_set_level(SPA_LOG_LEVEL_NONE);
        }
    });
    std::unique_ptr<PipeWireConnection> connection(new PipeWireConnection());
    std::string reason;
    bool timedOut = false;
    // On failure the partly opened connection is destroyed here, and the destructor copes with
    // whichever of loop, context, core and registry exist. unanswered is true only for a server
    // that connected and then timed out.
    const bool opened = connection->open(threadName, &reason, std::move(stop), &timedOut);
    if (unanswered != nullptr) {
        *unanswered = timedOut;
    }
    if (!opened) {
        if (failure != nullptr) {
            *failure = reason;
        }
        return nullptr;
    }
    return connection;
}

// Run by the stop callback: taking the lock and signalling wakes any wait on the loop, which then
// sees the stop request.
void PipeWireConnection::Wake::operator()() const {
    pw_thread_loop_lock(loop);
    pw_thread_loop_signal(loop, false);
    pw_thread_loop_unlock(loop);
}

bool PipeWireConnection::open(const char* threadName, std::string* failure,
                              std::stop_token stop, bool* unanswered) {
    // Neither the loop nor the context needs the server: they fail where the process may not
    // have what they need (descriptors, memory) or PipeWire's client configuration cannot be
    // read, which leaves the server as far out of reach as one that does not answer.
    loop_ = pw_thread_loop_new(threadName, nullptr);
    if (loop_ == nullptr) {
        *failure = fmt::format("no PipeWire loop can be made: {}", std::strerror(errno));
        return false;
    }
    stop_ = std::move(stop);
    // Registered before anything waits, so a stop asked for at any later point wakes the waits in
    // roundTrip and waitUntil.
    waker_.emplace(stop_, Wake{loop_});
    // The real-time configuration: the stream's thread asks for real-time scheduling (through
    // RealtimeKit, or directly where the user may), so that a busy machine does not make the
    // sound late.
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (context_ == nullptr) {
        *failure = fmt::format("no PipeWire context can be made: {}", std::strerror(errno));
        return false;
    }
    if (pw_thread_loop_start(loop_) < 0) {
        *failure = "the PipeWire loop did not start";
        return false;
    }
    // The loop's lock is held from connecting through both round trips. The callbacks run only
    // while the waiter sleeps in the timed wait, which releases the lock.
    lock();
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ == nullptr) {
        // PipeWire says a socket nobody listens on is a host that is down.
        *failure = errno == EHOSTDOWN || errno == ENOENT || errno == ECONNREFUSED
                       ? "no PipeWire server runs in this session"
                       : std::strerror(errno);
        unlock();
        return false;
    }
    // Set before the listeners are added, so coreError can clear it during the round trips.
    connected_ = true;
    static const pw_core_events coreEvents = [] {
        pw_core_events value{};
        value.version = PW_VERSION_CORE_EVENTS;
        value.info = &Callbacks::coreInfo;
        value.done = &Callbacks::coreDone;
        value.error = &Callbacks::coreError;
        return value;
    }();
    pw_core_add_listener(core_, &listeners_->core, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events value{};
        value.version = PW_VERSION_REGISTRY_EVENTS;
        value.global = &Callbacks::global;
        value.global_remove = &Callbacks::globalRemove;
        return value;
    }();
    pw_registry_add_listener(registry_, &listeners_->registry, &registryEvents, this);
    // Twice: the metadata bound while the first answer came tell their values in the second.
    const bool answered = roundTrip(kFirstAccountTimeout) && roundTrip(kFirstAccountTimeout);
    if (!answered) {
        *unanswered = connected_ && !stop_.stop_requested();
        *failure = !connected_           ? "the server went away"
                   : stop_.stop_requested() ? "no longer wanted"
                                          : "the server did not answer in time";
    }
    unlock();
    return answered;
}

PipeWireConnection::~PipeWireConnection() {
    // Not under the loop's lock, which a wake in progress waits for.
    waker_.reset();
    if (loop_ == nullptr) {
        return;
    }
    // Hooks are removed and proxies destroyed under the lock, so no callback runs meanwhile. The
    // loop is stopped only after unlocking, then the context and the loop are destroyed, in that
    // order.
    lock();
    for (Listeners::Metadata* metadata : {&listeners_->defaults, &listeners_->settings}) {
        if (metadata->proxy != nullptr) {
            spa_hook_remove(&metadata->listener);
            pw_proxy_destroy(metadata->proxy);
        }
    }
    if (registry_ != nullptr) {
        spa_hook_remove(&listeners_->registry);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_ != nullptr) {
        spa_hook_remove(&listeners_->core);
        pw_core_disconnect(core_);
    }
    unlock();
    pw_thread_loop_stop(loop_);
    if (context_ != nullptr) {
        pw_context_destroy(context_);
    }
    pw_thread_loop_destroy(loop_);
}

void PipeWireConnection::lock() {
    pw_thread_loop_lock(loop_);
}

void PipeWireConnection::unlock() {
    pw_thread_loop_unlock(loop_);
}

// It returns false at once when disconnected. pw_core_sync gives the seq of the new sync, which is
// stored so that coreDone recognizes its reply.
bool PipeWireConnection::roundTrip(std::chrono::milliseconds timeout) {
    if (!connected_) {
        return false;
    }
    synced_ = false;
    pendingSync_ = pw_core_sync(core_, PW_ID_CORE, pendingSync_);
    Deadline deadline(loop_, timeout);
    while (!synced_ && connected_ && !stop_.stop_requested()) {
        // A nonzero result means the deadline passed or the wait failed, and either ends the round
        // trip unsynced.
        if (pw_thread_loop_timed_wait_full(loop_, &deadline.time) != 0) {
            break;
        }
    }
    return synced_ && connected_;
}

// A predicate that already holds gives true even when disconnected. Once a disconnect, stop or
// timeout ends the wait, the predicate is checked once more, so a change at the last moment still
// counts.
bool PipeWireConnection::waitUntil(const std::function<bool()>& predicate,
                                   std::chrono::milliseconds timeout) {
    Deadline deadline(loop_, timeout);
    while (!predicate()) {
        if (!connected_ || stop_.stop_requested() ||
            pw_thread_loop_timed_wait_full(loop_, &deadline.time) != 0) {
            return predicate();
        }
    }
    return true;
}

std::vector<PipeWireConnection::Node> PipeWireConnection::audioSinks() const {
    std::vector<Node> sinks;
    for (const auto& [id, node] : nodes_) {
        // Only nodes whose media class is exactly "Audio/Sink" and that have a name are returned,
        // as copies.
        if (node.mediaClass == "Audio/Sink" && !node.name.empty()) {
            sinks.push_back(node);
        }
    }
    return sinks;
}

std::optional<PipeWireConnection::Node> PipeWireConnection::node(std::uint32_t id) const {
    const auto found = nodes_.find(id);
    if (found == nodes_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<PipeWireConnection::Node> PipeWireConnection::audioSinkNamed(
    const std::string& name) const {
    for (const auto& [id, node] : nodes_) {
        // When several sinks share a name, the first one found in nodes_ is returned.
        if (node.mediaClass == "Audio/Sink" && node.name == name) {
            return node;
        }
    }
    return std::nullopt;
}

// The server counts as handling audio once a default sink is named or any node has an "Audio/"
// media class. An empty graph gives false.
bool PipeWireConnection::handlesAudio() const {
    if (defaultSinkName_) {
        return true;
    }
    for (const auto& [id, node] : nodes_) {
        if (node.mediaClass.starts_with("Audio/")) {
            return true;
        }
    }
    return false;
}

std::vector<std::uint32_t> PipeWireConnection::nodesLinkedFrom(std::uint32_t outputNode) const {
    std::vector<std::uint32_t> inputs;
    for (const auto& [id, link] : links_) {
        // Each input node is listed once, however many links (one per port, for example) lead to
        // it.
        if (link.outputNode == outputNode &&
            std::find(inputs.begin(), inputs.end(), link.inputNode) == inputs.end()) {
            inputs.push_back(link.inputNode);
        }
    }
    return inputs;
}

// Binds a temporary proxy for the node, asks for its EnumFormat parameters, and waits one round
// trip for the replies. It then unhooks and destroys the proxy. On a timeout it returns whatever
// arrived, possibly none.
std::optional<PipeWireNodeFormat> PipeWireConnection::nodeFormat(
    std::uint32_t id, std::chrono::milliseconds timeout) {
    if (!connected_) {
        return std::nullopt;
    }
    auto* proxy = static_cast<pw_proxy*>(
        pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (proxy == nullptr) {
        return std::nullopt;
    }
    Callbacks::FormatQuery query;
    query.connection = this;
    spa_hook listener{};
    static const pw_node_events events = [] {
        pw_node_events value{};
        value.version = PW_VERSION_NODE_EVENTS;
        value.param = &Callbacks::nodeParam;
        return value;
    }();
    pw_node_add_listener(reinterpret_cast<pw_node*>(proxy), &listener, &events, &query);
    pw_node_enum_params(reinterpret_cast<pw_node*>(proxy), 0, SPA_PARAM_EnumFormat, 0,
                        UINT32_MAX, nullptr);
    roundTrip(timeout);
    // The hook points at query on this stack frame, so it is removed before the frame ends and no
    // later reply can touch it.
    spa_hook_remove(&listener);
    pw_proxy_destroy(proxy);
    return query.format;
}

void PipeWireConnection::setGraphChangedHandler(std::function<void()> handler) {
    graphChangedHandler_ = std::move(handler);
}

void PipeWireConnection::setDisconnectedHandler(std::function<void(const std::string&)> handler) {
    disconnectedHandler_ = std::move(handler);
}

// Signalling first lets waitUntil check its predicate again. The handler then runs on the loop's
// thread, inside a registry or metadata callback.
void PipeWireConnection::graphChanged() {
    pw_thread_loop_signal(loop_, false);
    if (graphChangedHandler_) {
        graphChangedHandler_();
    }
}

// Only the first call acts: it clears connected_, wakes every wait so it returns, and gives the
// reason to the handler.
void PipeWireConnection::disconnected(const std::string& reason) {
    if (!connected_) {
        return;
    }
    connected_ = false;
    pw_thread_loop_signal(loop_, false);
    if (disconnectedHandler_) {
        disconnectedHandler_(reason);
    }
}

}  // namespace platform
