// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// The per-user preferences: a JSON object in one file, read once when the store is
// created and rewritten whole after every change.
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
// aside, is left alone: the store then keeps changes in memory only for this run.
//
// Thread-safe; in practice used on the main thread.
class PreferencesStore {
public:
    // The store at defaultPath(), created on first use.
    static PreferencesStore& shared();
    // <XDG config home>/tavik/preferences.json
    static std::filesystem::path defaultPath();

    explicit PreferencesStore(std::filesystem::path file);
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

private:
    std::optional<nlohmann::json> find(const std::string& key) const;
    void set(const std::string& key, nlohmann::json value);
    void load();
    void removeStaleTemporaries() const;
    void moveAside(const std::string& reason);
    void save();

    mutable std::mutex mutex_;
    const std::filesystem::path path_;
    nlohmann::json values_ = nlohmann::json::object();
    // False when the file on disk must not be replaced (it could not be read or moved).
    bool writable_ = true;
    bool existedAtLoad_ = false;
    // True when the last write failed, so the file lags behind the values in memory.
    bool unsaved_ = false;
};

} // namespace tavik
