/*
 * Presents the physical ports of a JACK server as devices with ids, answers queries about them and
 * reports their changes to listeners. Queries take the state lock, open the monitor client on
 * demand and scan the ports afresh. Changes travel another way: a JACK callback stores an atomic,
 * the watcher thread turns it into a queued job, and the job works out the events and calls the
 * matching listeners. Jobs release the state lock before they call a listener, because a listener
 * may query the layer itself.
 */
#include "platform/audio/audio_system.h"

#include "platform/audio/frame_clock.h"
#include "platform/serial_queue.h"

#include <jack/jack.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace qv::platform::audio {

namespace {

// One JACK client with physical ports, as a single scan saw it. Port names are full JACK names,
// and each latency is the largest among the ports of that side, in frames.
struct Dev {
    ObjectId id = 0;
    std::string name;
    std::vector<std::string> ins;  // capture ports
    std::vector<std::string> outs; // playback ports
    std::uint32_t latIn = 0;
    std::uint32_t latOut = 0;
};

// "capture_2" before "capture_10".
bool naturalLess(const std::string& a, const std::string& b) {
    // Runs of digits compare as numbers, everything else character by character. For "capture_2"
    // and "capture_10" the walk reaches 2 and 10, and their lengths 1 and 2 settle the order.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // The last digit is kept, so "000" counts as "0" and "007" as "7". After this the
            // longer run is the larger number, and no conversion is needed that a long run could
            // overflow.
            std::size_t ia = i, jb = j;
            while (ia + 1 < ie && a[ia] == '0') ++ia; // leading zeros
            while (jb + 1 < je && b[jb] == '0') ++jb;
            if (ie - ia != je - jb) return ie - ia < je - jb;
            const int c = a.compare(ia, ie - ia, b, jb, je - jb);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // "out" sorts before "out_1". Names that differ just in leading zeros, such as "in_01" and
    // "in_1", count as equal.
    return a.size() - i < b.size() - j;
}

struct Event {
    ObjectId object;
    Selector selector;
};

// Shared by the table and by a fire() that has already collected it, so it outlives its removal
// from the table. The lock is recursive because a listener may remove itself from inside its own
// call.
struct ListenerEntry {
    std::recursive_mutex run;
    bool removed = false;
    AudioSystem::Listener fn;
};

} // namespace

// Two locks divide the state: m covers the connection and the devices, lm the listener table. Code
// here takes them one after the other and does not nest them, so they need no order between them.
struct AudioSystem::Impl {
    Impl() : listenersQ("quorvadel.hal.listeners"), overloadQ("quorvadel.hal.overload") {
        // Started in the body, when all members exist. An initialiser would run the loop before
        // wm, wcv and the pending flags, declared further down, are built.
        watcher = std::thread([this] { watchLoop(); });
    }

    // Guarded by m.
    std::mutex m;
    jack_client_t* client = nullptr;
    bool everConnected = false;
    std::map<std::string, ObjectId> ids;
    ObjectId nextId = 2; // 0 is no device, 1 the system object
    // The state last reported to listeners, against which diff() finds changes. Queries scan for
    // themselves and leave it alone; if they updated it, the next recheck would see no difference
    // and listeners would miss the change.
    std::vector<Dev> snapshot;
    std::uint32_t knownRate = 0;
    std::uint32_t knownBuffer = 0;
    std::vector<ObjectId> running; // devices of running units, in start order

    // Set by JACK's shutdown callback without a lock. The client pointer stays set until
    // connected() or shutdown() sees this flag under m and drops it.
    std::atomic<bool> dead{false};
    std::atomic<std::uint64_t> overloads{0};

    std::mutex lm; // the listener table
    struct Reg {
        ListenerId id;
        ObjectId object;
        Selector selector;
        std::shared_ptr<ListenerEntry> entry;
    };
    std::vector<Reg> regs;
    ListenerId nextListener = 1;

    SerialQueue listenersQ;
    SerialQueue overloadQ;

    // Retries the connection while nobody is connected and the device list is watched.
    std::thread watcher;
    std::mutex wm;
    std::condition_variable wcv;

    // Needs m. An entry is not removed from the map, so a device that disappears and comes back
    // has its old id, and listeners registered on it apply again.
    ObjectId idFor(const std::string& n) {
        auto it = ids.find(n);
        if (it != ids.end()) return it->second;
        const ObjectId id = nextId++;
        ids.emplace(n, id);
        return id;
    }

    // Needs m. Groups the physical audio ports by the client name before the colon:
    // "system:capture_1" and "system:playback_1" both go to device "system". Without a client or
    // ports the result is empty.
    std::vector<Dev> scan() {
        std::vector<Dev> out;
        if (!client) return out;
        const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical);
        if (!ports) return out;
        for (const char** p = ports; *p; ++p) {
            const std::string full = *p;
            const auto colon = full.find(':');
            if (colon == std::string::npos) continue;
            const std::string cname = full.substr(0, colon);
            jack_port_t* port = jack_port_by_name(client, *p);
            // A port can vanish between the listing and this lookup, in which case it is left out.
            if (!port) continue;
            const int flags = jack_port_flags(port);
            auto it = std::find_if(out.begin(), out.end(), [&](const Dev& d) { return d.name == cname; });
            if (it == out.end()) {
                out.push_back(Dev{idFor(cname), cname, {}, {}, 0, 0});
                // Taken anew, since push_back may have moved the elements and made the old
                // iterator invalid.
                it = out.end() - 1;
            }
            jack_latency_range_t r{0, 0};
            // JACK names directions from the graph's point of view: a physical output port
            // delivers captured sound to clients, so here it is a device input.
            if (flags & JackPortIsOutput) {
                it->ins.push_back(full);
                jack_port_get_latency_range(port, JackCaptureLatency, &r);
                it->latIn = std::max(it->latIn, r.max);
            } else if (flags & JackPortIsInput) {
                it->outs.push_back(full);
                jack_port_get_latency_range(port, JackPlaybackLatency, &r);
                it->latOut = std::max(it->latOut, r.max);
            }
        }
        jack_free(ports);
        // JACK's order moves as other ports come and go; channels follow the names.
        for (Dev& d : out) {
            std::sort(d.ins.begin(), d.ins.end(), naturalLess);
            std::sort(d.outs.begin(), d.outs.end(), naturalLess);
        }
        return out;
    }

    // Lists the events that lead from a to b. If device 2 is gone and device 3 is new, the result
    // is the device list event, then streamConfiguration and alive for 2. Device 3 adds nothing of
    // its own.
    static std::vector<Event> diff(const std::vector<Dev>& a, const std::vector<Dev>& b) {
        std::vector<Event> ev;
        bool listChanged = a.size() != b.size();
        for (const Dev& d : b) {
            auto it = std::find_if(a.begin(), a.end(), [&](const Dev& x) { return x.id == d.id; });
            if (it == a.end()) {
                listChanged = true;
                continue;
            }
            if (it->ins != d.ins || it->outs != d.outs) ev.push_back({d.id, prop::streamConfiguration});
            if (it->latIn != d.latIn || it->latOut != d.latOut) ev.push_back({d.id, prop::latency});
        }
        for (const Dev& d : a) {
            if (std::none_of(b.begin(), b.end(), [&](const Dev& x) { return x.id == d.id; })) {
                ev.push_back({d.id, prop::streamConfiguration});
                ev.push_back({d.id, prop::alive});
            }
        }
        // Put first so that list listeners hear of the change before those of a single device.
        if (listChanged) ev.insert(ev.begin(), Event{systemObject, prop::devices});
        return ev;
    }

    // With m held. Opens the monitor client when there is none.
    bool connected() {
        if (client && dead.load()) dropClient();
        if (client) return true;
        bool noServer = false;
        jack_client_t* c = openClient("quorvadel", 0, noServer);
        if (!c) return false;
        jack_set_port_registration_callback(c, &Impl::onPortRegistration, this);
        jack_set_client_registration_callback(c, &Impl::onClientRegistration, this);
        jack_set_port_rename_callback(c, &Impl::onPortRename, this);
        jack_set_latency_callback(c, &Impl::onLatency, this);
        jack_set_xrun_callback(c, &Impl::onXrun, this);
        jack_set_buffer_size_callback(c, &Impl::onBufferSize, this);
        jack_set_sample_rate_callback(c, &Impl::onSampleRate, this);
        jack_on_info_shutdown(c, &Impl::onShutdown, this);
        // Cleared before activation, so that a shutdown reported right after it is not
        // overwritten.
        dead.store(false);
        if (jack_activate(c) != 0) {
            jack_client_close(c);
            return false;
        }
        // Stored only once activation has worked. After a failure client stays null and the next
        // call starts over.
        client = c;
        knownRate = jack_get_sample_rate(c);
        knownBuffer = jack_get_buffer_size(c);
        auto now = scan();
        // The first connection reports nothing, since there was no earlier state to differ from.
        // After a lost server the snapshot is empty, so any devices found now give one list event.
        if (everConnected) post(diff(snapshot, now));
        snapshot = std::move(now);
        everConnected = true;
        return true;
    }

    // With m held: the server went away.
    void dropClient() {
        // libjack crashes closing a client whose server has gone; its threads
        // have ended, so the handle is only forgotten.
        client = nullptr;
        std::vector<Event> ev;
        // Comparing with an empty list reports each known device as gone. With no known device the
        // list event is still sent, so a watcher of the list learns that the server went away.
        if (!snapshot.empty()) ev = diff(snapshot, {});
        else ev.push_back({systemObject, prop::devices});
        snapshot.clear();
        running.clear();
        post(std::move(ev));
        wcv.notify_all();
    }

    // Used where m is held: the events go to the queue instead of being fired here, since a
    // listener that queries the layer would need m again.
    void post(std::vector<Event> ev) {
        if (ev.empty()) return;
        listenersQ.post([this, ev = std::move(ev)] { fire(ev); });
    }

    void fire(const std::vector<Event>& ev) {
        for (const Event& e : ev) {
            // Entries are copied out under lm and called after it is released, so a listener may
            // add or remove listeners. One that was removed after the copy is caught by the
            // removed flag, read under its own lock.
            std::vector<std::shared_ptr<ListenerEntry>> call;
            {
                std::lock_guard<std::mutex> g(lm);
                for (const Reg& r : regs)
                    if (r.object == e.object && r.selector == e.selector) call.push_back(r.entry);
            }
            for (auto& c : call) {
                std::lock_guard<std::recursive_mutex> g(c->run);
                if (!c->removed && c->fn) c->fn();
            }
        }
    }

    // Runs on the listener queue. Many port notices may lead to one recheck, and if the ports end
    // up as they were, the difference is empty and no listener is called.
    void recheck() {
        std::vector<Event> ev;
        {
            std::lock_guard<std::mutex> g(m);
            if (!client || dead.load()) return;
            auto now = scan();
            ev = diff(snapshot, now);
            snapshot = std::move(now);
        }
        fire(ev);
    }

    void bufferChanged(std::uint32_t n) {
        std::vector<Event> ev;
        {
            std::lock_guard<std::mutex> g(m);
            // A repeat of the known size is dropped here, so listeners hear only of real changes.
            if (!client || dead.load() || n == knownBuffer) return;
            knownBuffer = n;
            for (const Dev& d : snapshot) {
                ev.push_back({d.id, prop::bufferFrameSize});
                // Another buffer size changes the stream format of every unit.
                ev.push_back({d.id, prop::streamConfiguration});
            }
        }
        fire(ev);
    }

    void rateChanged(std::uint32_t r) {
        std::vector<Event> ev;
        {
            std::lock_guard<std::mutex> g(m);
            if (!client || dead.load() || r == knownRate) return;
            knownRate = r;
            for (const Dev& d : snapshot) ev.push_back({d.id, prop::nominalSampleRate});
        }
        fire(ev);
    }

    void overload() {
        ObjectId dev = 0;
        {
            std::lock_guard<std::mutex> g(m);
            // The xrun carries no device, so it is put down to the unit that has run longest. With
            // devices 3 and 2 started in that order, 3 gets the event.
            if (!running.empty()) dev = running.front();
        }
        if (dev == 0) {
            // No unit runs: the first watched device.
            std::lock_guard<std::mutex> g(lm);
            for (const Reg& r : regs)
                if (r.selector == prop::processorOverload) {
                    dev = r.object;
                    break;
                }
        }
        if (dev != 0) fire({Event{dev, prop::processorOverload}});
    }

    void shutdown() {
        std::lock_guard<std::mutex> g(m);
        // Checked again because connected() may have dropped the old client and opened a new one,
        // clearing dead, before this job ran. The new client must then stay.
        if (client && dead.load()) dropClient();
    }


    bool deviceListWatched() {
        std::lock_guard<std::mutex> g(lm);
        return std::any_of(regs.begin(), regs.end(),
                           [](const Reg& r) { return r.object == systemObject && r.selector == prop::devices; });
    }

    void watchLoop() {
        pthread_setname_np(pthread_self(), "quorvadel.w");
        auto nextTry = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> l(wm);
        for (;;) {
            // Callbacks cannot signal the condition, so this timeout is what picks up their notes,
            // within about 5 ms. The lock is released during the work below.
            wcv.wait_for(l, std::chrono::milliseconds(5));
            l.unlock();
            dispatch();
            // Without a server, look for one now and then while the list is watched.
            if (std::chrono::steady_clock::now() >= nextTry) {
                nextTry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                if (deviceListWatched()) {
                    std::lock_guard<std::mutex> g(m);
                    if (!client) connected();
                }
            }
            l.lock();
        }
    }

    // JACK's notification threads may be cancelled at any instruction (libjack
    // makes them asynchronously cancellable), so its callbacks only store
    // atomics; the watcher thread turns them into work on the queues.
    std::atomic<bool> pendingRecheck{false};
    // Zero means nothing is pending. Only the latest value is kept: 256 and then 512 between two
    // dispatches give a single job with 512. Xruns are counted instead, so three of them give
    // three jobs.
    std::atomic<std::uint32_t> pendingBuffer{0};
    std::atomic<std::uint32_t> pendingRate{0};
    std::atomic<std::uint64_t> pendingXruns{0};
    std::atomic<bool> pendingShutdown{false};

    static void onPortRegistration(jack_port_id_t, int, void* arg) { static_cast<Impl*>(arg)->pendingRecheck = true; }
    static void onClientRegistration(const char*, int, void* arg) { static_cast<Impl*>(arg)->pendingRecheck = true; }
    static void onPortRename(jack_port_id_t, const char*, const char*, void* arg) {
        static_cast<Impl*>(arg)->pendingRecheck = true;
    }
    static void onLatency(jack_latency_callback_mode_t, void* arg) { static_cast<Impl*>(arg)->pendingRecheck = true; }
    static int onXrun(void* arg) {
        auto* s = static_cast<Impl*>(arg);
        // Counted here at once, so overloadCount() does not depend on the queues or on a listener.
        s->overloads.fetch_add(1, std::memory_order_relaxed);
        s->pendingXruns.fetch_add(1);
        return 0;
    }
    static int onBufferSize(jack_nframes_t n, void* arg) {
        static_cast<Impl*>(arg)->pendingBuffer = n;
        return 0;
    }
    static int onSampleRate(jack_nframes_t r, void* arg) {
        static_cast<Impl*>(arg)->pendingRate = r;
        return 0;
    }
    static void onShutdown(jack_status_t, const char*, void* arg) {
        auto* s = static_cast<Impl*>(arg);
        s->dead = true;
        s->pendingShutdown = true;
    }

    // Hands what the callbacks noted to the queues.
    void dispatch() {
        // Each exchange takes a note and clears it in one step, so the watcher and
        // flushListeners() cannot both handle it. Shutdown is queued first; the jobs behind it
        // then find no client and return.
        if (pendingShutdown.exchange(false)) listenersQ.post([this] { shutdown(); });
        if (pendingRecheck.exchange(false)) listenersQ.post([this] { recheck(); });
        if (const std::uint32_t n = pendingBuffer.exchange(0)) listenersQ.post([this, n] { bufferChanged(n); });
        if (const std::uint32_t r = pendingRate.exchange(0)) listenersQ.post([this, r] { rateChanged(r); });
        for (std::uint64_t x = pendingXruns.exchange(0); x > 0; --x) overloadQ.post([this] { overload(); });
    }

    // With m held: the device's current record, or nullptr.
    const Dev* find(ObjectId id, std::vector<Dev>& now) {
        // The returned pointer refers into the caller's vector, which must therefore live as long
        // as the record is used.
        now = scan();
        for (const Dev& d : now)
            if (d.id == id) return &d;
        return nullptr;
    }
};

AudioSystem& AudioSystem::shared() {
    // Never destroyed: JACK's threads may still call in while the process exits.
    static AudioSystem* s = new AudioSystem;
    return *s;
}

AudioSystem::AudioSystem() : impl_(std::make_unique<Impl>()) {}
AudioSystem::~AudioSystem() = default;

bool AudioSystem::serverRunning() {
    std::lock_guard<std::mutex> g(impl_->m);
    return impl_->connected();
}

Status AudioSystem::devices(std::vector<ObjectId>& out) {
    std::lock_guard<std::mutex> g(impl_->m);
    if (!impl_->connected()) return status::noServer;
    // Cleared only after the connection is known to work, so a failure leaves the caller's list
    // untouched.
    out.clear();
    for (const Dev& d : impl_->scan()) out.push_back(d.id);
    return status::ok;
}

namespace {

// Runs f(device record, client) with the lock held; f gives the status.
template <class F>
Status withDevice(AudioSystem::Impl& s, ObjectId id, F&& f) {
    std::lock_guard<std::mutex> g(s.m);
    if (!s.connected()) return status::noServer;
    // Keeps the record alive while f runs. Since m is held then too, f must not call a public
    // method of the layer that locks it.
    std::vector<Dev> now;
    const Dev* d = s.find(id, now);
    if (!d) return status::badObject;
    return f(*d, s.client);
}

} // namespace

Status AudioSystem::name(ObjectId id, std::string& out) {
    return withDevice(*impl_, id, [&](const Dev& d, jack_client_t*) {
        out = d.name;
        return status::ok;
    });
}

Status AudioSystem::channelCount(ObjectId id, bool input, std::int64_t& out) {
    return withDevice(*impl_, id, [&](const Dev& d, jack_client_t*) {
        out = static_cast<std::int64_t>(input ? d.ins.size() : d.outs.size());
        return status::ok;
    });
}

Status AudioSystem::devicePorts(ObjectId id, bool input, std::vector<std::string>& out) {
    return withDevice(*impl_, id, [&](const Dev& d, jack_client_t*) {
        out = input ? d.ins : d.outs;
        return status::ok;
    });
}

Status AudioSystem::nominalSampleRate(ObjectId id, double& out) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t* c) {
        out = static_cast<double>(jack_get_sample_rate(c));
        return status::ok;
    });
}

Status AudioSystem::availableSampleRates(ObjectId id, std::vector<RateRange>& out) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t* c) {
        const double r = static_cast<double>(jack_get_sample_rate(c));
        // The server runs at one rate, so the range has equal ends: 48000 gives 48000 to 48000.
        out.assign(1, RateRange{r, r});
        return status::ok;
    });
}

Status AudioSystem::bufferFrameSize(ObjectId id, std::uint32_t& out) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t* c) {
        out = jack_get_buffer_size(c);
        return status::ok;
    });
}

Status AudioSystem::bufferFrameSizeRange(ObjectId id, RateRange& out) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t*) {
        out = RateRange{static_cast<double>(minBuffer), static_cast<double>(maxBuffer)};
        return status::ok;
    });
}

Status AudioSystem::deviceLatency(ObjectId id, bool input, std::uint32_t& out) {
    return withDevice(*impl_, id, [&](const Dev& d, jack_client_t*) {
        out = input ? d.latIn : d.latOut;
        return status::ok;
    });
}

// The fixed answers here and below still pass through withDevice(), so an absent device gives
// badObject and a missing server noServer.
Status AudioSystem::safetyOffset(ObjectId id, bool, std::uint32_t& out) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t*) {
        out = 0;
        return status::ok;
    });
}

Status AudioSystem::streamLatency(ObjectId id, bool, std::uint32_t& out) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t*) {
        out = 0;
        return status::ok;
    });
}

Status AudioSystem::bitDepth(ObjectId id, bool, std::int32_t& out) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t*) {
        out = 0;
        return status::ok;
    });
}

Status AudioSystem::clockSource(ObjectId id, std::uint32_t&) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t*) { return status::unknownProperty; });
}

Status AudioSystem::alive(ObjectId id, bool& out) {
    std::lock_guard<std::mutex> g(impl_->m);
    if (!impl_->connected()) {
        // A missing server is an answer here, not a failure: its devices are not alive. An unknown
        // id gives false as well.
        out = false;
        return status::ok;
    }
    std::vector<Dev> now;
    out = impl_->find(id, now) != nullptr;
    return status::ok;
}

Status AudioSystem::defaultDevice(bool input, ObjectId& out) {
    std::lock_guard<std::mutex> g(impl_->m);
    if (!impl_->connected()) return status::noServer;
    const auto now = impl_->scan();
    // Points into now. The first device with ports on this side is kept as a fallback while the
    // search for "system" goes on.
    const Dev* pick = nullptr;
    for (const Dev& d : now) {
        if ((input ? d.ins : d.outs).empty()) continue;
        if (d.name == "system") {
            pick = &d;
            break;
        }
        if (!pick) pick = &d;
    }
    if (!pick) return status::badObject;
    out = pick->id;
    return status::ok;
}

Status AudioSystem::setNominalSampleRate(ObjectId id, double rate) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t* c) {
        const double r = static_cast<double>(jack_get_sample_rate(c));
        // The tolerance absorbs fractions: with a server at 48000, 48000.5 is accepted, while
        // 48001 and 44100 are unsupported. NaN fails the comparison and is unsupported too.
        return std::abs(rate - r) < 1 ? status::ok : status::unsupported;
    });
}

Status AudioSystem::setBufferFrameSize(ObjectId id, std::uint32_t frames) {
    return withDevice(*impl_, id, [&](const Dev&, jack_client_t* c) {
        if (frames < minBuffer || frames > maxBuffer) return status::unsupported;
        // Asking for the size already in force succeeds without troubling the server.
        if (jack_get_buffer_size(c) == frames) return status::ok;
        if (jack_set_buffer_size(c, frames) != 0) return status::request;
        // A JACK server answers with the size in force; PipeWire's JACK service
        // takes the request and its graph follows a few cycles later.
        for (int i = 0; i < 40 && jack_get_buffer_size(c) != frames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // Read once more, because the loop ends either on a match or after 40 waits of 25 ms, one
        // second in all.
        return jack_get_buffer_size(c) == frames ? status::ok : status::request;
    });
}

Status AudioSystem::addListener(ObjectId object, Selector selector, Listener fn, ListenerId& id) {
    if (!fn) return status::badFormat;
    if (object != systemObject) {
        std::lock_guard<std::mutex> g(impl_->m);
        // Looks in the ids ever given out, not in the devices present, so a listener can be set on
        // a device that is unplugged or was only named through idForName().
        bool known = false;
        for (const auto& [n, i] : impl_->ids)
            if (i == object) known = true;
        if (!known) return status::badObject;
    } else if (selector != prop::devices) {
        return status::unknownProperty;
    }
    auto e = std::make_shared<ListenerEntry>();
    e->fn = std::move(fn);
    {
        std::lock_guard<std::mutex> g(impl_->lm);
        // The entry is in the table before the connection below is tried, so events from that very
        // connection can reach it.
        id = impl_->nextListener++;
        impl_->regs.push_back(Impl::Reg{id, object, selector, std::move(e)});
    }
    // Connecting now makes sure notifications flow from here on.
    {
        std::lock_guard<std::mutex> g(impl_->m);
        // The result is ignored on purpose of the return value: registration stands without a
        // server, and a device list listener makes the watcher keep trying.
        impl_->connected();
    }
    impl_->wcv.notify_all();
    return status::ok;
}

Status AudioSystem::removeListener(ListenerId id) {
    std::shared_ptr<ListenerEntry> e;
    {
        std::lock_guard<std::mutex> g(impl_->lm);
        auto it = std::find_if(impl_->regs.begin(), impl_->regs.end(), [&](const Impl::Reg& r) { return r.id == id; });
        if (it == impl_->regs.end()) return status::badObject;
        e = it->entry;
        // Out of the table first, so that no later fire() collects it; then the entry's lock and
        // flag stop one that already has. In the other order a new call could still pick it up.
        impl_->regs.erase(it);
    }
    std::lock_guard<std::recursive_mutex> g(e->run); // waits for a call under way
    e->removed = true;
    return status::ok;
}

std::uint64_t AudioSystem::overloadCount() const noexcept {
    return impl_->overloads.load(std::memory_order_relaxed);
}

void AudioSystem::flushListeners() {
    // Moves what the callbacks have noted onto the queues first; otherwise the waits below could
    // end before that work was even posted.
    impl_->dispatch();
    impl_->overloadQ.sync([] {});
    impl_->listenersQ.sync([] {});
}

ObjectId AudioSystem::idForName(const std::string& client) {
    std::lock_guard<std::mutex> g(impl_->m);
    return impl_->idFor(client);
}

void AudioSystem::unitStarted(ObjectId device) {
    std::lock_guard<std::mutex> g(impl_->m);
    // A device appears once per running unit: an input and an output unit on device 2 give 2, 2,
    // and stopping one leaves the other in place.
    impl_->running.push_back(device);
}

void AudioSystem::unitStopped(ObjectId device) {
    std::lock_guard<std::mutex> g(impl_->m);
    auto it = std::find(impl_->running.begin(), impl_->running.end(), device);
    // Nothing is found when the server was lost in between, since dropClient() empties the list.
    if (it != impl_->running.end()) impl_->running.erase(it);
}

} // namespace qv::platform::audio
