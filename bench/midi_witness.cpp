// A witness of what a JACK MIDI output port sends: a client of its own with one
// MIDI input, connected to the port named on the command line, that writes each
// event it receives to standard output as one line of hex bytes. connect_bench
// --witness runs it on the simulated module's output beside the program's own
// input, and compares what each received with what the module sent.
//
// The process callback only copies each event into a large ring; the main
// thread writes the lines. It prints "connected" to standard error once its
// input is connected, and ends on SIGTERM or SIGINT after writing what it has;
// a full ring is counted and reported at the end ("overflow N"), with the
// cycles the server did not run the client for ("skipped N").
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_end = 0;
jack_port_t* g_in = nullptr;
jack_ringbuffer_t* g_ring = nullptr;
std::atomic<unsigned> g_overflows{0};

jack_client_t* g_client = nullptr;
jack_nframes_t g_lastStart = 0;
std::atomic<unsigned> g_skipped{0}; // cycles the server did not run this client for

int Process(jack_nframes_t frames, void*)
{
    const jack_nframes_t start = jack_last_frame_time(g_client);
    if (g_lastStart != 0 && start - g_lastStart > frames)
        g_skipped.fetch_add((start - g_lastStart) / frames - 1);
    g_lastStart = start;
    void* in = jack_port_get_buffer(g_in, frames);
    jack_midi_event_t event;
    for (jack_nframes_t i = 0, n = jack_midi_get_event_count(in); i < n; ++i) {
        if (jack_midi_event_get(&event, in, i) != 0)
            continue;
        const auto length = std::uint32_t(event.size);
        if (jack_ringbuffer_write_space(g_ring) < sizeof length + length) {
            g_overflows.fetch_add(1);
            continue;
        }
        jack_ringbuffer_write(g_ring, reinterpret_cast<const char*>(&length), sizeof length);
        jack_ringbuffer_write(g_ring, reinterpret_cast<const char*>(event.buffer), length);
    }
    return 0;
}

void Drain()
{
    std::vector<unsigned char> bytes;
    std::uint32_t length = 0;
    while (jack_ringbuffer_read_space(g_ring) >= sizeof length) {
        jack_ringbuffer_peek(g_ring, reinterpret_cast<char*>(&length), sizeof length);
        if (jack_ringbuffer_read_space(g_ring) < sizeof length + length)
            break;
        jack_ringbuffer_read_advance(g_ring, sizeof length);
        bytes.resize(length);
        jack_ringbuffer_read(g_ring, reinterpret_cast<char*>(bytes.data()), length);
        for (std::uint32_t i = 0; i < length; ++i)
            std::printf(i ? " %02X" : "%02X", bytes[i]);
        std::printf("\n");
    }
    std::fflush(stdout);
}

void End(int) { g_end = 1; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: midi_witness SOURCE-PORT\n");
        return 2;
    }
    jack_client_t* client = jack_client_open("Witness", JackNoStartServer, nullptr);
    g_client = client;
    if (!client) {
        std::fprintf(stderr, "no JACK server\n");
        return 77;
    }
    g_ring = jack_ringbuffer_create(16 << 20);
    g_in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!g_ring || !g_in || jack_set_process_callback(client, Process, nullptr) != 0 || jack_activate(client) != 0) {
        std::fprintf(stderr, "the client could not be set up\n");
        jack_client_close(client);
        return 1;
    }
    std::signal(SIGTERM, End);
    std::signal(SIGINT, End);
    if (jack_connect(client, argv[1], jack_port_name(g_in)) != 0) {
        std::fprintf(stderr, "cannot connect %s\n", argv[1]);
        jack_client_close(client);
        return 1;
    }
    while (!g_end && jack_port_connected(g_in) == 0)
        usleep(10000);
    std::fprintf(stderr, "connected\n");
    while (!g_end) {
        Drain();
        usleep(20000);
    }
    jack_deactivate(client);
    Drain();
    std::fprintf(stderr, "overflow %u skipped %u\n", g_overflows.load(), g_skipped.load());
    jack_client_close(client);
    return 0;
}
