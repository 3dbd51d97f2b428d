// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PreferencesStore.h"

#include "models/JsonDepth.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/XdgDirectories.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <string_view>

namespace tavik {
namespace {
using nlohmann::json;
using namespace std::chrono_literals;

// Preferences are a few hundred bytes and two levels deep; anything far beyond that is
// not a file this program wrote.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1024} * 1024;
constexpr std::size_t kMaxDepth = 32;
constexpr auto kStaleTemporaryAge = 10min;

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A number too large for a double, as a hand edit may leave ("volume": 1e999).
struct OutOfRangeNumber {
    std::string key; // the top-level key it was found under, as JSON text
    std::string number;
};

bool overflowsDouble(std::string_view number) {
    // Only an exponent or some 300 digits reach past the largest double.
    if (number.find_first_of("eE") == std::string_view::npos && number.size() < 300)
        return false;
    try {
        [[maybe_unused]] const json parsed = json::parse(number);
    } catch (const json::out_of_range&) {
        return true;
    } catch (const json::exception&) {
    }
    return false;
}

// The JSON parser refuses a whole document for one such number. Each becomes null here,
// so that only its own value is lost; the top-level key holding it is reported. Anything
// else is left for the parser to judge.
std::vector<OutOfRangeNumber> nullOutOfRangeNumbers(std::string& text) {
    std::vector<OutOfRangeNumber> found;
    std::string result;
    std::size_t copied = 0;
    int depth = 0;
    std::string_view lastString, key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size())
                break;
            if (depth == 1)
                lastString = std::string_view(text).substr(i, end + 1 - i);
            i = end;
        } else if (c == ':' && depth == 1) {
            key = lastString;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t end =
                std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
            const std::string_view number = std::string_view(text).substr(i, end - i);
            if (overflowsDouble(number)) {
                result.append(text, copied, i - copied);
                result += "null";
                copied = end;
                found.push_back({std::string(key), std::string(number)});
            }
            i = end - 1;
        }
    }
    if (!found.empty()) {
        result.append(text, copied);
        text = std::move(result);
    }
    return found;
}

// Removes the values that were such numbers, with a line for each (a few, then a count).
void dropOutOfRangeValues(json& values, const std::vector<OutOfRangeNumber>& numbers,
                          const std::filesystem::path& path) {
    constexpr std::size_t kMaxLines = 10;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto name = json::parse(numbers[i].key, nullptr, false);
        const std::string key = name.is_string() ? name.get<std::string>() : std::string();
        // A value that was the number itself is gone; one that held it deeper keeps a null.
        if (const auto it = values.find(key); it != values.end() && it->is_null())
            values.erase(it);
        if (i < kMaxLines)
            logLine("⚠️ Preferences file " + logText(path.string()) + ": the number under \"" +
                    logText(key) + "\" is out of range (" + logText(numbers[i].number) +
                    "); ignoring it");
    }
    if (numbers.size() > kMaxLines)
        logLine("⚠️ Preferences file " + logText(path.string()) + ": " +
                std::to_string(numbers.size() - kMaxLines) + " more numbers out of range ignored");
}
} // namespace

PreferencesStore& PreferencesStore::shared() {
    // Never destroyed: components that outlive main() may still read it.
    static PreferencesStore* const store =
        new PreferencesStore(defaultPath().value_or(std::filesystem::path()));
    return *store;
}

std::optional<std::filesystem::path> PreferencesStore::defaultPath() {
    const auto configHome = XdgDirectories::configHome();
    if (!configHome)
        return std::nullopt;
    return *configHome / "tavik" / "preferences.json";
}

PreferencesStore::PreferencesStore(std::filesystem::path file, Clock& clock)
    : path_(std::move(file)), writer_("tavik.preferences", clock) {
    load();
}

PreferencesStore::~PreferencesStore() {
    flush();
    writer_.shutDown();
}

std::optional<json> PreferencesStore::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return *it;
}

bool PreferencesStore::contains(const std::string& key) const {
    return find(key).has_value();
}

std::optional<bool> PreferencesStore::boolean(const std::string& key) const {
    const auto value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<bool> PreferencesStore::lenientBoolean(const std::string& key) const {
    const auto value = find(key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (!value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    std::size_t i = text.find_first_not_of(" \t\n");
    if (i != std::string::npos && (text[i] == '+' || text[i] == '-'))
        ++i;
    i = text.find_first_not_of('0', i);
    return i != std::string::npos &&
           std::string_view("YyTt123456789").find(text[i]) != std::string_view::npos;
}

std::optional<double> PreferencesStore::number(const std::string& key) const {
    const auto value = find(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> PreferencesStore::string(const std::string& key) const {
    const auto value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> PreferencesStore::stringList(const std::string& key) const {
    const auto value = find(key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const auto& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

void PreferencesStore::setBool(const std::string& key, bool value) {
    set(key, value);
}

void PreferencesStore::setDouble(const std::string& key, double value) {
    set(key, value);
}

void PreferencesStore::setString(const std::string& key, const std::string& value) {
    set(key, value);
}

void PreferencesStore::setStringList(const std::string& key,
                                     const std::vector<std::string>& value) {
    set(key, value);
}

void PreferencesStore::set(const std::string& key, json value) {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    // Rewriting an identical file would only cost a disk flush.
    if (it != values_.end() && *it == value && it->type() == value.type() && !unsaved_)
        return;
    values_[key] = std::move(value);
    scheduleWrite();
}

void PreferencesStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0 || unsaved_)
        scheduleWrite();
}

void PreferencesStore::flush() {
    writer_.sync([this] { writePending(); });
}

void PreferencesStore::load() {
    if (path_.empty()) {
        logLine("⚠️ No folder for the preferences: using defaults, and changes will not be "
                "saved this session");
        writable_ = false;
        return;
    }
    removeStaleTemporaries();
    BoundedFile::Failure failure;
    auto bytes = BoundedFile::read(path_, kMaxFileBytes, failure);
    if (!bytes && failure.problem == BoundedFile::Problem::missing)
        return;
    existedAtLoad_ = true;
    if (!bytes && failure.problem == BoundedFile::Problem::unreadable) {
        logLine("❌ Could not read preferences file " + logText(path_.string()) + ": " +
                logText(failure.reason, kMaxLogErrorBytes) +
                "; using defaults, and changes will not be saved this session");
        writable_ = false;
        return;
    }
    if (!bytes) {
        moveAside(failure.reason);
        return;
    }
    if (!JsonDepth::within(*bytes, kMaxDepth)) {
        moveAside("nested more than " + std::to_string(kMaxDepth) + " levels deep");
        return;
    }
    std::string text = std::move(*bytes);
    const auto outOfRange = nullOutOfRangeNumbers(text);
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        moveAside("not valid JSON");
        return;
    }
    if (!parsed.is_object()) {
        moveAside("not a JSON object");
        return;
    }
    values_ = std::move(parsed);
    dropOutOfRangeValues(values_, outOfRange, path_);
}

void PreferencesStore::removeStaleTemporaries() const {
    // A write killed before its rename leaves "<name>.XXXXXX" behind; one that has not
    // changed for a while belongs to no running write.
    const std::string prefix = path_.filename().string() + ".";
    const auto cutoff = std::filesystem::file_time_type::clock::now() - kStaleTemporaryAge;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path_.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        const bool isTemporary =
            name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            std::ranges::all_of(std::string_view(name).substr(prefix.size()),
                                [](unsigned char c) { return std::isalnum(c); });
        std::error_code entryError;
        if (isTemporary && entry.is_regular_file(entryError) &&
            entry.last_write_time(entryError) < cutoff && !entryError)
            std::filesystem::remove(entry.path(), entryError);
    }
}

void PreferencesStore::moveAside(const std::string& reason) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
    const QString base = qPath(path_) + ".corrupt-" + stamp;
    QString aside = base;
    for (int attempt = 2; QFile::exists(aside); ++attempt)
        aside = base + "-" + QString::number(attempt);
    QFile file(qPath(path_));
    if (file.rename(aside)) {
        logLine("⚠️ Preferences file " + logText(path_.string()) + " is unreadable (" +
                logText(reason, kMaxLogErrorBytes) + "); moved it to " +
                logText(aside.toStdString()) + " and using defaults");
        return;
    }
    logLine("❌ Preferences file " + logText(path_.string()) + " is unreadable (" +
            logText(reason, kMaxLogErrorBytes) + ") and could not be moved aside: " +
            logText(file.errorString().toStdString(), kMaxLogErrorBytes) +
            "; using defaults, and changes will not be saved this session");
    writable_ = false;
}

void PreferencesStore::scheduleWrite() {
    unsaved_ = true;
    if (!writable_ || writeQueued_)
        return;
    writeQueued_ = true;
    writer_.asyncAfter(kWriteDelay, [this] {
        {
            std::lock_guard lock(mutex_);
            writeQueued_ = false;
        }
        writePending();
    });
}

void PreferencesStore::writePending() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (!writable_ || !unsaved_)
            return;
        // Invalid UTF-8 in a text (a device name, say) is replaced rather than thrown on.
        text = values_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        unsaved_ = false;
    }
    // Changes made while the file is written are queued for the next write.
    QString error;
    if (AtomicFile::write(path_, text, &error))
        return;
    logLine("❌ Could not save preferences to " + logText(path_.string()) + ": " +
            logText(error.toStdString(), kMaxLogErrorBytes));
    std::lock_guard lock(mutex_);
    unsaved_ = true;
}

} // namespace tavik
