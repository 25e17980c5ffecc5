// Another program's JACK client, in a process of its own: the far side of the
// JACK test's lost ports. Usage: jack_module_child NAME. It opens a client
// NAME with a MIDI output "out" and a MIDI input "in", starts it and prints
// "ready"; then it takes commands from standard input, one a line, and
// answers each with "done":
//   unregister   takes both ports away (the client stays);
//   close        closes the client.
// It ends at the end of its input. A plain libjack client: it stands for any
// program, and its own port list is its own business. It has a process
// callback that does nothing (its ports stay silent), as every program that
// serves MIDI ports has one: the server runs such a client in its graph,
// where the ports' connections order the clients.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdio>
#include <cstring>

namespace {

int Process(jack_nframes_t, void*)
{
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: jack_module_child NAME\n");
        return 2;
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "no JACK client (status 0x%x)\n", unsigned(status));
        return 1;
    }
    jack_set_process_callback(client, &Process, nullptr);
    jack_port_t* out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_port_t* in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!out || !in || jack_activate(client) != 0) {
        std::fprintf(stderr, "the server refused the ports or the start\n");
        jack_client_close(client);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "unregister", 10) == 0 && client) {
            jack_port_unregister(client, out);
            jack_port_unregister(client, in);
        } else if (std::strncmp(line, "close", 5) == 0 && client) {
            jack_client_close(client);
            client = nullptr;
        }
        std::printf("done\n");
        std::fflush(stdout);
    }
    if (client)
        jack_client_close(client);
    return 0;
}
