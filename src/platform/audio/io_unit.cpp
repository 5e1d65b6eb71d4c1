#include "platform/audio/io_unit.h"

#include "platform/audio/audio_system.h"
#include "platform/audio/frame_clock.h"
#include "platform/audio/graph_order.h"
#include "quorvadel.h"
#include "saturate.h"

#include <jack/jack.h>
#include <jack/session.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::platform::audio {

namespace {

enum : int { slotEmpty = 0, slotReady = 1, slotRunning = 2 };

struct Slot {
    // Written by the main thread before `state` is stored, read by the
    // process thread after it loads `state`.
    std::array<jack_port_t*, MAXCH> ports{};
    std::uint32_t nports = 0;
    IOUnit::Callback fn = nullptr;
    void* ctx = nullptr;
    // The handshake that lets the main thread free what a callback uses: the
    // process thread stores busy = true and then loads state; the main thread
    // stores state and then loads busy (quiesce). Each side stores one flag and
    // loads the other, and only seq_cst forbids both loads seeing the old values
    // (acquire/release lets a store pass a later load), which would leave a
    // callback running on ports and a context the main thread already thinks
    // are free. So those stores and loads stay seq_cst.
    std::atomic<int> state{slotEmpty};
    std::atomic<bool> busy{false};
    bool taken = false; // main thread: a unit owns the slot
    // Process thread only.
    std::array<float*, MAXCH> bufs{};
    std::uint32_t curFrames = 0;
};

} // namespace

struct IOUnit::Host {
    jack_client_t* client = nullptr;
    ObjectId device = 0;
    bool active = false;
    std::atomic<bool> dead{false};
    std::atomic<std::int64_t> offset{0};
    std::array<Slot, 2> slots; // output, input
    std::int64_t lastFrame = -1; // process thread only

    ~Host() {
        // libjack crashes closing a client whose server has gone; such a
        // client's threads have ended, so it is left as it is.
        if (!client || dead.load()) return;
        if (active) jack_deactivate(client);
        jack_client_close(client);
    }

    static int process(jack_nframes_t n, void* arg) noexcept {
        graphOrder::enter();
        auto* h = static_cast<Host*>(arg);
        TimeStamp out{}, in{};
        jack_nframes_t frames = 0;
        jack_time_t now = 0, next = 0;
        float period = 0;
        if (jack_get_cycle_times(h->client, &frames, &now, &next, &period) == 0) {
            h->lastFrame = unwrapFrameTime(h->lastFrame, frames);
            const std::int64_t off = h->offset.load(std::memory_order_relaxed);
            const std::int64_t per = saturateInt64(std::round(static_cast<double>(period)));
            const std::uint64_t start =
                per > 0 && static_cast<std::uint64_t>(per) < now ? now - static_cast<std::uint64_t>(per) : now;
            // Sample and host time name the same frame: the output's first frame
            // leaves at the next cycle's start, the input's was captured one period ago.
            out = TimeStamp{static_cast<double>(h->lastFrame + n), jackToHost(next, off),
                            sampleTimeValid | hostTimeValid};
            in = TimeStamp{static_cast<double>(h->lastFrame - n), jackToHost(start, off),
                           sampleTimeValid | hostTimeValid};
        } else {
            h->lastFrame = unwrapFrameTime(h->lastFrame, jack_last_frame_time(h->client));
            out = TimeStamp{static_cast<double>(h->lastFrame + n), 0, sampleTimeValid};
            in = TimeStamp{static_cast<double>(h->lastFrame - n), 0, sampleTimeValid};
        }
        run(h->slots[0], out, n, true);
        run(h->slots[1], in, n, false);
        graphOrder::leave();
        return 0; // JACK drops a client that returns anything else
    }

    static void run(Slot& s, const TimeStamp& ts, jack_nframes_t n, bool output) noexcept {
        s.busy.store(true);
        const int st = s.state.load();
        if (st != slotEmpty) {
            for (std::uint32_t i = 0; i < s.nports; ++i)
                s.bufs[i] = static_cast<float*>(jack_port_get_buffer(s.ports[i], n));
            if (st == slotRunning && s.fn) {
                s.curFrames = n;
                s.fn(s.ctx, ts, n, s.bufs.data(), s.nports);
                s.curFrames = 0;
            } else if (output) {
                // JACK does not clear port buffers: a unit that is not playing plays silence.
                for (std::uint32_t i = 0; i < s.nports; ++i) std::memset(s.bufs[i], 0, sizeof(float) * n);
            }
        }
        s.busy.store(false, std::memory_order_release);
    }

    static void shutdown(jack_status_t, const char*, void* arg) noexcept {
        static_cast<Host*>(arg)->dead.store(true);
    }

    // Main thread: the process thread is no longer inside the slot.
    // Our callbacks never block, but a scripted stall keeps one inside for as long
    // as it lasts: wait for it, or the caller frees what it still uses. Only a
    // client whose server died may never come back (libjack may have cut its
    // thread short), so that wait is bounded.
    void quiesce(Slot& s) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (s.busy.load()) {
            if (dead.load() && std::chrono::steady_clock::now() >= until) break;
            std::this_thread::yield();
        }
    }
};

namespace {

std::mutex hostsMutex;
std::vector<std::weak_ptr<IOUnit::Host>> hosts;

int slotOf(IOUnit::Direction d) { return d == IOUnit::Direction::output ? 0 : 1; }

} // namespace

Status IOUnit::make(Direction direction, std::unique_ptr<IOUnit>& out) {
    if (!AudioSystem::shared().serverRunning()) return status::noServer;
    out.reset(new IOUnit(direction));
    return status::ok;
}

IOUnit::~IOUnit() {
    stop();
    releasePorts();
    if (host_) {
        std::lock_guard<std::mutex> g(hostsMutex);
        host_->slots[static_cast<std::size_t>(slotOf(dir_))].taken = false;
        host_.reset(); // the last unit of a host closes its client
        hosts.erase(std::remove_if(hosts.begin(), hosts.end(), [](const auto& w) { return w.expired(); }),
                    hosts.end());
    }
}

void IOUnit::releasePorts() {
    if (!host_) return;
    Slot& s = host_->slots[static_cast<std::size_t>(slotOf(dir_))];
    s.state.store(slotEmpty);
    host_->quiesce(s);
    if (!host_->dead.load())
        for (std::uint32_t i = 0; i < s.nports; ++i) jack_port_unregister(host_->client, s.ports[i]);
    s.nports = 0;
    formatSet_ = false;
    initialized_ = false;
}

Status IOUnit::setDevice(ObjectId device) {
    if (running()) return status::notReady;
    std::vector<std::string> ports;
    const Status st = AudioSystem::shared().devicePorts(device, dir_ == Direction::input, ports);
    if (st != status::ok) return st;
    if (host_ && host_->device == device && !host_->dead.load()) return status::ok;
    // Leave the old host.
    if (host_) {
        releasePorts();
        std::lock_guard<std::mutex> g(hostsMutex);
        host_->slots[static_cast<std::size_t>(slotOf(dir_))].taken = false;
        host_.reset();
    }
    std::lock_guard<std::mutex> g(hostsMutex);
    const auto si = static_cast<std::size_t>(slotOf(dir_));
    for (auto& w : hosts) {
        auto h = w.lock();
        if (h && h->device == device && !h->dead.load() && !h->slots[si].taken) {
            host_ = std::move(h);
            break;
        }
    }
    if (!host_) {
        auto h = std::make_shared<Host>();
        bool noServer = false;
        h->client = openClient("quorvadel", 0, noServer);
        if (!h->client) return noServer ? status::noServer : status::clientOpen;
        h->device = device;
        h->offset.store(measureJackClockOffset());
        if (jack_set_process_callback(h->client, &Host::process, h.get()) != 0) return status::clientOpen;
        jack_on_info_shutdown(h->client, &Host::shutdown, h.get());
        hosts.push_back(h);
        host_ = std::move(h);
    }
    host_->slots[si].taken = true;
    device_ = device;
    formatSet_ = false;
    initialized_ = false;
    return status::ok;
}

Status IOUnit::deviceFormat(double& rate, std::int64_t& channels) const {
    if (!host_) return status::notReady;
    if (host_->dead.load()) return status::serverGone;
    auto& sys = AudioSystem::shared();
    double r = 0;
    std::int64_t c = 0;
    Status st = sys.nominalSampleRate(device_, r);
    if (st == status::ok) st = sys.channelCount(device_, dir_ == Direction::input, c);
    if (st != status::ok) return st;
    rate = r;
    channels = c;
    return status::ok;
}

Status IOUnit::setClientFormat(double rate, std::int64_t channels) {
    if (!host_ || running()) return status::notReady;
    if (host_->dead.load()) return status::serverGone;
    if (!(std::abs(rate - static_cast<double>(jack_get_sample_rate(host_->client))) < 1)) return status::badFormat;
    releasePorts();
    Slot& s = host_->slots[static_cast<std::size_t>(slotOf(dir_))];
    const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(channels, 0, MAXCH));
    const bool out = dir_ == Direction::output;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string name = (out ? "out_" : "in_") + std::to_string(i + 1);
        jack_port_t* p = jack_port_register(host_->client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            out ? JackPortIsOutput : JackPortIsInput, 0);
        if (!p) {
            for (std::uint32_t k = 0; k < i; ++k) jack_port_unregister(host_->client, s.ports[k]);
            return status::portRegistration;
        }
        s.ports[i] = p;
    }
    s.nports = n;
    s.state.store(slotReady);
    formatSet_ = true;
    return status::ok;
}

Status IOUnit::setCallback(Callback fn, void* context) {
    if (!host_ || running()) return status::notReady;
    Slot& s = host_->slots[static_cast<std::size_t>(slotOf(dir_))];
    // Published to the process thread by the next store of `state` in start().
    s.fn = fn;
    s.ctx = context;
    return status::ok;
}

Status IOUnit::setMaxFramesPerSlice(std::uint32_t frames) {
    if (frames == 0) return status::badFormat;
    maxFrames_ = frames;
    return status::ok;
}

Status IOUnit::maxFramesPerSlice(std::uint32_t& frames) const {
    frames = maxFrames_;
    return status::ok;
}

Status IOUnit::initialize() {
    if (!host_ || !formatSet_) return status::notReady;
    if (host_->dead.load()) return status::serverGone;
    if (!host_->slots[static_cast<std::size_t>(slotOf(dir_))].fn) return status::notReady;
    initialized_ = true;
    return status::ok;
}

Status IOUnit::start() {
    if (!host_ || !initialized_) return status::notReady;
    if (host_->dead.load()) return status::serverGone;
    if (running()) return status::ok;
    Slot& s = host_->slots[static_cast<std::size_t>(slotOf(dir_))];
    const bool out = dir_ == Direction::output;
    std::vector<std::string> devPorts;
    Status st = AudioSystem::shared().devicePorts(device_, !out, devPorts);
    if (st != status::ok) return st;
    if (!host_->active) {
        if (jack_activate(host_->client) != 0) return status::activate;
        host_->active = true;
    }
    const std::uint32_t n = std::min<std::uint32_t>(s.nports, static_cast<std::uint32_t>(devPorts.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* ours = jack_port_name(s.ports[i]);
        const int r = out ? jack_connect(host_->client, ours, devPorts[i].c_str())
                          : jack_connect(host_->client, devPorts[i].c_str(), ours);
        if (r != 0 && r != EEXIST) {
            for (std::uint32_t k = 0; k < n; ++k) jack_port_disconnect(host_->client, s.ports[k]);
            return status::connect;
        }
    }
    s.state.store(slotRunning);
    AudioSystem::shared().unitStarted(device_);
    return status::ok;
}

Status IOUnit::stop() {
    if (!running()) return status::ok;
    Slot& s = host_->slots[static_cast<std::size_t>(slotOf(dir_))];
    s.state.store(slotReady);
    host_->quiesce(s);
    if (!host_->dead.load())
        for (std::uint32_t i = 0; i < s.nports; ++i) jack_port_disconnect(host_->client, s.ports[i]);
    AudioSystem::shared().unitStopped(device_);
    return status::ok;
}

Status IOUnit::render(std::uint32_t frames, float* const* planes, std::uint32_t count) noexcept {
    if (!host_ || !planes) return status::notReady;
    Slot& s = host_->slots[static_cast<std::size_t>(slotOf(dir_))];
    if (s.curFrames == 0 || frames != s.curFrames) return status::notReady;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!planes[i]) continue;
        if (i < s.nports) std::memcpy(planes[i], s.bufs[i], sizeof(float) * frames);
        else std::memset(planes[i], 0, sizeof(float) * frames);
    }
    return status::ok;
}

bool IOUnit::alive() const noexcept { return host_ && !host_->dead.load(); }

bool IOUnit::running() const noexcept {
    return host_ && host_->slots[static_cast<std::size_t>(slotOf(dir_))].state.load() == slotRunning;
}

std::string IOUnit::clientName() const {
    if (!host_ || host_->dead.load()) return "";
    // The name the graph shows, asked by the client's id: PipeWire's libjack
    // makes a taken name unique in the graph ("quorvadel-61") but keeps
    // answering the name asked for to jack_get_client_name.
    std::string name;
    if (char* id = jack_client_get_uuid(host_->client)) {
        if (char* n = jack_get_client_name_by_uuid(host_->client, id)) {
            name = n;
            jack_free(n);
        }
        jack_free(id);
    }
    if (name.empty())
        if (const char* n = jack_get_client_name(host_->client)) name = n;
    return name;
}

std::uint32_t IOUnit::portCount() const noexcept {
    return host_ ? host_->slots[static_cast<std::size_t>(slotOf(dir_))].nports : 0;
}

} // namespace qv::platform::audio
