// Touches JACK with no server running and exits 0; the quiet test reads its
// standard error. "raw" opens a client with libjack alone, to show what
// libjack prints when nobody silences it.
#include "platform/audio/audio_system.h"
#include "platform/audio/frame_clock.h"
#include "platform/audio/io_unit.h"

#include <jack/jack.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace qv::platform::audio;

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "raw") == 0) {
        jack_status_t st{};
        jack_client_t* c = jack_client_open("quorvadel-probe", JackNoStartServer, &st);
        return c ? 1 : 0;
    }
    // IOUnit first, as the units do, then the rest of the layer.
    std::unique_ptr<IOUnit> unit;
    if (IOUnit::make(IOUnit::Direction::input, unit) != status::noServer) return 1;
    auto& sys = AudioSystem::shared();
    if (sys.serverRunning()) return 1;
    std::vector<ObjectId> ids;
    (void)sys.devices(ids);
    bool noServer = false;
    if (openClient("quorvadel-probe", 0, noServer) || !noServer) return 1;
    // A watched device list looks for a server once a second.
    AudioSystem::ListenerId id = 0;
    (void)sys.addListener(systemObject, prop::devices, [] {}, id);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    (void)sys.removeListener(id);
    return 0;
}
