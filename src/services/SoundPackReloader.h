// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SerialQueue.h"
#include "services/SoundPackLoader.h"

#include <QObject>
#include <functional>
#include <optional>
#include <string>

namespace tavik {

// Reads the pack folders anew on a worker thread while the main thread goes on (keys keep
// sounding, commands are answered), and hands the finished catalogue to the main thread.
// Reloads asked for while one runs fold into one more after it, since only the latest
// state of the folders matters. Main thread only, but for the scan itself.
class SoundPackReloader : public QObject {
    Q_OBJECT
public:
    // Runs on the worker thread; none leaves the catalogue as it is (the reason is logged).
    using Scan = std::function<std::optional<SoundPackLoader::Catalogue>()>;

    explicit SoundPackReloader(Scan scan = &SoundPackLoader::scanSoundPacks,
                               QObject* parent = nullptr);
    // Waits for a scan that is running; its result is dropped.
    ~SoundPackReloader() override;

    void reload();
    bool isReloading() const { return running_; }

    // Called on the main thread with each new catalogue.
    std::function<void(SoundPackLoader::Catalogue)> onReloaded;
    // Called on the main thread when a scan failed, with the reason.
    std::function<void(const std::string&)> onFailed;

private:
    struct Outcome {
        std::optional<SoundPackLoader::Catalogue> catalogue;
        std::optional<std::string> failure;
    };
    void start();
    void finish(Outcome outcome);

    Scan scan_;
    bool running_ = false;
    bool again_ = false;
    // Last, so that it stops before the members its tasks reach.
    SerialQueue queue_{"com.veltrano.tavik.packscan"};
};

} // namespace tavik
