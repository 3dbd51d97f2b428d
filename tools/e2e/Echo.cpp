// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-e2e-echo: a reference target for the end-to-end measurement. Plays a click the
// moment the X server reports a key press, with nothing in between: what it measures is
// the floor that the X server, the sound server and the measurement itself set for any
// program. Runs until SIGTERM or SIGINT.
//   tavik-e2e-echo [--sink NAME]
#include "ClickPlayer.h"
#include "KeyListener.h"

#include <csignal>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    std::string sink;
    if (argc == 3 && std::string(argv[1]) == "--sink") {
        sink = argv[2];
    } else if (argc != 1) {
        std::cerr << "usage: tavik-e2e-echo [--sink NAME]\n";
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    tavik::e2e::ClickPlayer player("tavik-e2e-echo", sink);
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
