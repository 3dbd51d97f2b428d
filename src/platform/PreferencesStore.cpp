// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PreferencesStore.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/XdgDirectories.h"

#include <QDateTime>
#include <QFile>

namespace tavik {
namespace {
using nlohmann::json;

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}
} // namespace

PreferencesStore& PreferencesStore::shared() {
    static PreferencesStore store(defaultPath());
    return store;
}

std::filesystem::path PreferencesStore::defaultPath() {
    return XdgDirectories::configHome() / "tavik" / "preferences.json";
}

PreferencesStore::PreferencesStore(std::filesystem::path file) : path_(std::move(file)) {
    load();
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
    save();
}

void PreferencesStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0 || unsaved_)
        save();
}

void PreferencesStore::load() {
    QFile file(qPath(path_));
    if (!file.exists())
        return;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        logLine("❌ Could not read preferences file " + path_.string() + ": " +
                file.errorString().toStdString() +
                "; using defaults, and changes will not be saved this session");
        writable_ = false;
        return;
    }
    auto parsed = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded()) {
        moveAside("not valid JSON");
        return;
    }
    if (!parsed.is_object()) {
        moveAside("not a JSON object");
        return;
    }
    values_ = std::move(parsed);
}

void PreferencesStore::moveAside(const std::string& reason) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
    const QString base = qPath(path_) + ".corrupt-" + stamp;
    QString aside = base;
    for (int attempt = 2; QFile::exists(aside); ++attempt)
        aside = base + "-" + QString::number(attempt);
    QFile file(qPath(path_));
    if (file.rename(aside)) {
        logLine("⚠️ Preferences file " + path_.string() + " is unreadable (" + reason +
                "); moved it to " + aside.toStdString() + " and using defaults");
        return;
    }
    logLine("❌ Preferences file " + path_.string() + " is unreadable (" + reason +
            ") and could not be moved aside: " + file.errorString().toStdString() +
            "; using defaults, and changes will not be saved this session");
    writable_ = false;
}

void PreferencesStore::save() {
    if (!writable_)
        return;
    // Invalid UTF-8 in a text (a device name, say) is replaced rather than thrown on.
    const std::string text = values_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    QString error;
    unsaved_ = !AtomicFile::write(path_, text, &error);
    if (unsaved_)
        logLine("❌ Could not save preferences to " + path_.string() + ": " + error.toStdString());
}

} // namespace tavik
