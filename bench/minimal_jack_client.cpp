// The yardstick of startup_bench's idle figure: the least a JACK MIDI program
// does while nothing plays: one client with a MIDI input and a MIDI output,
// active, whose process callback looks at its input and sends nothing. It runs
// until it is ended (SIGTERM or SIGINT).
#include <jack/jack.h>
#include <jack/midiport.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_end = 0;
jack_port_t* g_in = nullptr;
jack_port_t* g_out = nullptr;

int Process(jack_nframes_t frames, void*)
{
    void* in = jack_port_get_buffer(g_in, frames);
    void* out = jack_port_get_buffer(g_out, frames);
    jack_midi_clear_buffer(out);
    jack_midi_event_t event;
    for (jack_nframes_t i = 0, n = jack_midi_get_event_count(in); i < n; ++i)
        jack_midi_event_get(&event, in, i);
    return 0;
}

void End(int) { g_end = 1; }

} // namespace

int main()
{
    jack_client_t* client = jack_client_open("Minimal", JackNoStartServer, nullptr);
    if (!client) {
        std::fprintf(stderr, "no JACK server\n");
        return 77;
    }
    g_in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    g_out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!g_in || !g_out || jack_set_process_callback(client, Process, nullptr) != 0 || jack_activate(client) != 0) {
        std::fprintf(stderr, "the client could not be set up\n");
        jack_client_close(client);
        return 1;
    }
    std::signal(SIGTERM, End);
    std::signal(SIGINT, End);
    while (!g_end)
        pause();
    jack_deactivate(client);
    jack_client_close(client);
    return 0;
}
