// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-e2e-echo: a reference target for the end-to-end measurement. Plays a click the
// moment the X server reports a key press, with nothing in between: what it measures is
// the floor that the X server, the sound server and the measurement itself set for any
// program. Runs until SIGTERM or SIGINT. With --whole, each click is placed where no part
// of it can be lost (see ClickPlayer): the floor for sounds that are never cut.
//   tavik-e2e-echo [--whole] [--sink NAME]
#include "ClickPlayer.h"
#include "KeyListener.h"

#include <csignal>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    std::string sink;
    bool whole = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--whole") {
            whole = true;
        } else if (arg == "--sink" && i + 1 < argc) {
            sink = argv[++i];
        } else {
            std::cerr << "usage: tavik-e2e-echo [--whole] [--sink NAME]\n";
            return 2;
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    tavik::e2e::ClickPlayer player("tavik-e2e-echo", sink, 48000, whole);
    if (!player.open(error)) {
        std::cerr << "tavik-e2e-echo: " << error << '\n';
        return 1;
    }
    tavik::e2e::KeyListener listener([&player](int64_t, auto kind, int) {
        if (kind == tavik::e2e::KeyListener::Kind::Down) {
            player.play();
        }
    });
    if (!listener.start(error)) {
        std::cerr << "tavik-e2e-echo: " << error << '\n';
        return 1;
    }
    std::cout << "ready" << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    listener.stop();
    player.close();
    return 0;
}
