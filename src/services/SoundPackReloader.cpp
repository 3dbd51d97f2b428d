// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SoundPackReloader.h"

#include <exception>
#include <memory>

namespace tavik {

SoundPackReloader::SoundPackReloader(Scan scan, QObject* parent)
    : QObject(parent), scan_(std::move(scan)) {}

SoundPackReloader::~SoundPackReloader() {
    queue_.shutDown();
}

void SoundPackReloader::reload() {
    if (running_) {
        again_ = true;
        return;
    }
    start();
}

void SoundPackReloader::start() {
    running_ = true;
    queue_.async([this, scan = scan_] {
        Outcome outcome;
        try {
            outcome.catalogue = scan();
        } catch (const std::exception& error) {
            outcome.failure = error.what();
        }
        // The catalogue travels to the main thread with the call; a reloader destroyed
        // meanwhile has stopped this queue first, and Qt drops calls to a gone object.
        auto shared = std::make_shared<Outcome>(std::move(outcome));
        QMetaObject::invokeMethod(
            this, [this, shared] { finish(std::move(*shared)); }, Qt::QueuedConnection);
    });
}

void SoundPackReloader::finish(Outcome outcome) {
    running_ = false;
    if (again_) {
        // The folders changed while this scan read them: its result may already be old.
        again_ = false;
        start();
        return;
    }
    if (outcome.failure) {
        if (onFailed)
            onFailed(*outcome.failure);
    } else if (outcome.catalogue && onReloaded) {
        onReloaded(std::move(*outcome.catalogue));
    }
}

} // namespace tavik
