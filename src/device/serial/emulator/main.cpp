// tl310-issuer-emulator: the simulated issuer on the far end of a pseudo-terminal, for trying
// the program's Linux set-up with a serial device library and no hardware. It prints the
// line's name (and makes a symbolic link to it for the port map), then serves requests until
// it is told "quit" or interrupted (see --help).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "device/serial/EmulatorLink.h"

namespace {

const char kUsage[] = "Usage: tl310-issuer-emulator [--link PATH] [--card-after SECONDS] [--serial-timing]\n"
                      "\n"
                      "Makes a pseudo-terminal whose far end answers as the simulated TL-310 issuer, prints the\n"
                      "name of its slave and serves requests until \"quit\" is typed or it is interrupted.\n"
                      "\n"
                      "  --link PATH           a symbolic link at PATH to the slave, moved when the line is\n"
                      "                        plugged in again: name PATH in the program's port map\n"
                      "  --card-after SECONDS  the reader starts empty; the card is laid on it once the issuer\n"
                      "                        has waited SECONDS for one in all\n"
                      "  --serial-timing       each exchange takes as long as it would on the issuer's line\n"
                      "\n"
                      "Commands, one a line: card (lay the card), off (take it off), unplug (pull the cable),\n"
                      "plug (plug it in again), quit.\n";

std::sig_atomic_t volatile g_interrupted = 0;
EmulatorLink *g_link = nullptr;

void onSignal(int)
{
    g_interrupted = 1;
    if (g_link)
        g_link->stop(); // a write to a pipe: safe in a handler
}

} // namespace

int main(int argc, char **argv)
{
    std::string link;
    long cardAfterMs = -1;
    bool timing = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (a == "--card-after" && i + 1 < argc) {
            char *end = nullptr;
            const double s = std::strtod(argv[++i], &end);
            if (!end || *end || s < 0 || s > 3600) {
                std::fprintf(stderr, "tl310-issuer-emulator: --card-after takes 0 to 3600 seconds, not \"%s\"\n",
                             argv[i]);
                return 2;
            }
            cardAfterMs = static_cast<long>(s * 1000);
        } else if (a == "--serial-timing") {
            timing = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tl310-issuer-emulator: unknown argument \"%s\"\n\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    auto clock = std::make_shared<WaitingClock>();
    SimulatedIssuer issuer(clock);
    issuer.setSerialTiming(timing);
    if (cardAfterMs >= 0) {
        issuer.takeCardOff();
        clock->setOnWaited([&issuer, cardAfterMs, laid = false](uint64_t waited) mutable {
            if (!laid && waited >= static_cast<uint64_t>(cardAfterMs)) {
                laid = true;
                issuer.putCardOnReader(0);
            }
        });
    }
    IssuerEmulator emulator(issuer);
    EmulatorLink line(emulator, link);
    std::string why;
    if (!line.plug(&why)) {
        std::fprintf(stderr, "tl310-issuer-emulator: %s\n", why.c_str());
        return 1;
    }
    std::printf("%s\n", line.slavePath().c_str());
    if (!link.empty())
        std::printf("link: %s -> %s\n", link.c_str(), line.slavePath().c_str());
    std::fflush(stdout);

    g_link = &line;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    line.run(STDIN_FILENO, STDOUT_FILENO);
    g_link = nullptr;
    line.unplug();
    return g_interrupted ? 130 : 0;
}
