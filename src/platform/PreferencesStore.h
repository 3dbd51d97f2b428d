// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// The per-user preferences: a JSON object in one file, read once when the store is
// created and rewritten whole after changes. Reads and changes work on the values in
// memory; the file is written on a thread of its own, kWriteDelay after the first change
// not yet written, together with every change made meanwhile, so a slider dragged
// through a thousand steps costs a few writes, none of them on the caller's thread.
// flush() and the destructor write what is still waiting.
//
// Booleans, numbers, texts and lists of texts are kept apart: each typed read answers
// only for a value of its own type, and a key never written reads as absent. Values of
// any other type (hand-edited files) are kept and written back unchanged.
//
// Every write goes to a temporary file that replaces the old one by rename, so a crash
// or a full disk leaves either the old or the new file, never a partial one; temporaries
// left by a killed write are removed once stale. A file that cannot be parsed, is not a
// regular file, is over 1 MiB or nests too deeply is moved aside (never overwritten) and
// the store starts empty. A file that exists but cannot be read, or cannot be moved
// aside, is left alone: the store then keeps changes in memory only for this run. A
// number too large for a double (1e999) loses only its own value, with a log line.
//
// Thread-safe; in practice used on the main thread.
class PreferencesStore {
public:
    // How long a change waits for the ones that follow it before they are written.
    static constexpr Clock::Duration kWriteDelay = std::chrono::milliseconds(500);

    // The store at defaultPath(), created on first use and never destroyed: the
    // application flushes it when it quits.
    static PreferencesStore& shared();
    // <XDG config home>/tavik/preferences.json; none without a home directory.
    static std::optional<std::filesystem::path> defaultPath();

    // Writes are timed on `clock`. An empty `file` keeps the values in memory only.
    explicit PreferencesStore(std::filesystem::path file, Clock& clock = Clock::system());
    // Writes what is still waiting.
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // True when something was at path() when the store was created, whether or not it
    // could be read: a sign of an earlier run.
    bool existedAtLoad() const { return existedAtLoad_; }

    // True when any value, of any type, is stored under `key`.
    bool contains(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    // A Boolean read that also converts: a number is true when not zero; a text is true
    // when, after spaces, a sign and leading zeros, it starts with Y, T (either case) or
    // a digit 1-9 ("YES", "true", "1"), else false. Other values read as absent.
    std::optional<bool> lenientBoolean(const std::string& key) const;
    // Integers and fractional numbers both read as numbers; Booleans do not.
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    // A list whose elements are all texts; any other value reads as absent.
    std::optional<std::vector<std::string>> stringList(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setStringList(const std::string& key, const std::vector<std::string>& value);
    void remove(const std::string& key);

    // Writes the changes still waiting now and returns once they are in the file (or the
    // write failed, which is logged). Not from the writer's own thread.
    void flush();

private:
    std::optional<nlohmann::json> find(const std::string& key) const;
    void set(const std::string& key, nlohmann::json value);
    void load();
    void removeStaleTemporaries() const;
    void moveAside(const std::string& reason);
    // Under mutex_: the values changed; a write is queued unless one is already waiting.
    void scheduleWrite();
    // On the writer: writes the values as they are now, if the file lags behind them.
    void writePending();

    mutable std::mutex mutex_;
    const std::filesystem::path path_;
    nlohmann::json values_ = nlohmann::json::object();
    // False when the file on disk must not be replaced (it could not be read or moved).
    bool writable_ = true;
    bool existedAtLoad_ = false;
    // True when the file lags behind the values in memory: a write is waiting, or the
    // last one failed.
    bool unsaved_ = false;
    // True from the moment a delayed write is queued until it runs.
    bool writeQueued_ = false;
    // Last: it ends first, while everything its tasks touch still exists.
    SerialQueue writer_;
};

} // namespace tavik
