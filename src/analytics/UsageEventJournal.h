// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analytics/AnalyticsClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavik {

// Keeps usage events on this computer: each event is appended as one JSON line to
// <state dir>/usage-events.jsonl. When the file would grow past its bound it is rotated
// to usage-events.1.jsonl, .2 and so on, and the oldest is dropped. Nothing is sent
// anywhere.
//
// logEvent may be called from any thread; the line is written by the journal's own
// writer thread, so callers never wait for the disk.
class UsageEventJournal final : public AnalyticsClient {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        std::uint64_t maxBytes = std::uint64_t{1024} * 1024; // bound of one file
        int maxFiles = 3; // the current file and the rotated ones
    };

    static constexpr const char* kConfigurationFile = "analytics.json";
    static constexpr const char* kJournalFile = "usage-events.jsonl";

    // Reads <resourceDirectory>/analytics.json: {"enabled": Boolean, "max_bytes": integer,
    // "max_files": integer}, every key optional. Returns none when the file is absent,
    // says "enabled": false, or cannot be read, or when there is no state directory
    // (both logged).
    static std::shared_ptr<UsageEventJournal> fromConfiguration(
        const std::filesystem::path& resourceDirectory,
        std::optional<std::filesystem::path> stateDirectory,
        Clock clock = [] { return std::chrono::system_clock::now(); });

    // $XDG_STATE_HOME/tavik, or ~/.local/state/tavik; none without a home directory.
    static std::optional<std::filesystem::path> defaultStateDirectory();

    UsageEventJournal(std::filesystem::path stateDirectory, Options options, Clock clock);
    // Writes whatever is still queued, then stops the writer.
    ~UsageEventJournal() override;
    UsageEventJournal(const UsageEventJournal&) = delete;
    UsageEventJournal& operator=(const UsageEventJournal&) = delete;

    void logEvent(const std::string& name, const EventParameters& parameters) override;

    // Waits until every event logged before the call is written.
    void flush();

    const std::filesystem::path& stateDirectory() const { return stateDirectory_; }
    const Options& options() const { return options_; }

private:
    void runWriter();
    void append(const std::string& line);
    void rotate(int directoryFd) const;

    const std::filesystem::path stateDirectory_;
    const Options options_;
    const Clock clock_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    bool reportedFailure_ = false; // touched by the writer thread only
    std::thread writer_;
};

} // namespace tavik
