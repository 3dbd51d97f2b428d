// SPDX-License-Identifier: GPL-3.0-or-later
#include "analytics/UsageEventJournal.h"

#include "platform/FileDescriptor.h"
#include "platform/Log.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Bounds accepted for max_bytes: from 4 KiB to 64 MiB per file. Anything outside them keeps the
// default from Options.
constexpr std::uint64_t kMinBytes = 4096;
constexpr std::uint64_t kMaxBytes = 64ull * 1024 * 1024;
constexpr int kMaxFiles = 10;

// Rounds down to whole seconds and formats in UTC, ending in Z. gmtime_r fills the local struct
// instead of a shared static one, so calls from several threads do not clash. The 20 characters
// fit the 32-byte buffer.
std::string utcTimestamp(std::chrono::system_clock::time_point time) {
    const auto seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Each parameter becomes the JSON type of the alternative its variant holds. If a key appears
// twice, the later value wins.
json toJson(const EventParameters& parameters) {
    auto object = json::object();
    for (const auto& parameter : parameters)
        std::visit([&](const auto& v) { object[parameter.first] = v; }, parameter.second);
    return object;
}

// Reads one optional integer setting; a wrong type or a value out of range is logged and
// the default kept.
template <typename T>
void readBound(const json& document, const char* key, T minimum, T maximum, T& value) {
    const auto found = document.find(key);
    if (found == document.end())
        return;
    // Example for max_files: 0, 11, 2.5 and "3" all fail this test, so the default of 3 stays.
    if (!found->is_number_integer() || found->get<std::int64_t>() < std::int64_t(minimum) ||
        found->get<std::int64_t>() > std::int64_t(maximum)) {
        logLine(std::string("⚠️ Usage events configuration: \"") + key +
                "\" must be an integer from " + std::to_string(minimum) + " to " +
                std::to_string(maximum) + "; using " + std::to_string(value));
        return;
    }
    value = static_cast<T>(found->get<std::int64_t>());
}

// Resumes after partial writes and retries a write interrupted by a signal. Any other error, or a
// zero count, returns false, so the loop cannot spin. Bytes already written stay in the file.
bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const auto count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

std::string rotatedName(int index) {
    return "usage-events." + std::to_string(index) + ".jsonl";
}

} // namespace

std::shared_ptr<UsageEventJournal>
UsageEventJournal::fromConfiguration(const fs::path& resourceDirectory,
                                     std::optional<fs::path> stateDirectory, Clock clock) {
    const auto path = resourceDirectory / kConfigurationFile;
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, means no journal and no log line.
    if (!fs::exists(path, error))
        return nullptr;

    std::ifstream file(path, std::ios::binary);
    const auto document = json::parse(file, nullptr, false);
    if (!file || document.is_discarded() || !document.is_object()) {
        logLine("❌ Usage events configuration unreadable, events are not kept: " +
                logText(path.string()));
        return nullptr;
    }
    // An absent "enabled" counts as on; only false turns the journal off without a log line.
    if (const auto enabled = document.find("enabled"); enabled != document.end()) {
        if (!enabled->is_boolean()) {
            logLine("❌ Usage events configuration: \"enabled\" must be true or false, events "
                    "are not kept: " +
                    logText(path.string()));
            return nullptr;
        }
        if (!enabled->get<bool>())
            return nullptr;
    }
    Options options;
    // The bounds are read before the state directory is checked, so bad settings are logged even
    // when no journal is made.
    readBound(document, "max_bytes", kMinBytes, kMaxBytes, options.maxBytes);
    readBound(document, "max_files", 1, kMaxFiles, options.maxFiles);
    if (!stateDirectory) {
        logLine("⚠️ No folder for the usage events journal: events are not kept");
        return nullptr;
    }
    return std::make_shared<UsageEventJournal>(std::move(*stateDirectory), options,
                                               std::move(clock));
}

std::optional<fs::path> UsageEventJournal::defaultStateDirectory() {
    const auto stateHome = XdgDirectories::stateHome();
    if (!stateHome)
        return std::nullopt;
    return *stateHome / "tavik";
}

// The thread member is declared last and started last, so the mutex, queue and flags that
// runWriter uses exist before it runs.
UsageEventJournal::UsageEventJournal(fs::path stateDirectory, Options options, Clock clock)
    : stateDirectory_(std::move(stateDirectory)), options_(options), clock_(std::move(clock)),
      writer_([this] { runWriter(); }) {}

// Setting stopping_ under the lock keeps the writer from missing it between its predicate check
// and its wait. join returns only after the queue is drained.
UsageEventJournal::~UsageEventJournal() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

// The timestamp and JSON are built before locking, so the lock covers only the push.
void UsageEventJournal::logEvent(const std::string& name, const EventParameters& parameters) {
    const json line = {
        {"time", utcTimestamp(clock_())}, {"event", name}, {"parameters", toJson(parameters)}};
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(line.dump() + '\n');
    }
    wake_.notify_one();
}

void UsageEventJournal::flush() {
    std::unique_lock lock(mutex_);
    // writing_ covers a line already off the queue but not yet on disk, so an empty queue alone
    // does not end the wait.
    drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void UsageEventJournal::runWriter() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Returns only on an empty queue, so while stopping it still writes every line already
        // queued.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and everything is written
        auto line = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // Unlocked for the disk work, so logEvent and flush are not held up by it.
        lock.unlock();
        append(line);
        lock.lock();
        writing_ = false;
        if (queue_.empty())
            drained_.notify_all();
    }
}

void UsageEventJournal::append(const std::string& line) {
    // A line that cannot fit the bound could never be kept within it.
    if (line.size() > options_.maxBytes)
        return;

    // Logs only the first of a run of failures. A successful write clears the flag, so the next
    // failure is logged again.
    auto fail = [this](const char* what) {
        if (!reportedFailure_)
            logLine(std::string("⚠️ Usage events journal: cannot ") + what + " in " +
                    logText(stateDirectory_.string()) + ": " +
                    std::generic_category().message(errno));
        reportedFailure_ = true;
    };

    std::error_code error;
    fs::create_directories(stateDirectory_, error);
    const FileDescriptor directory(
        ::open(stateDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
        return fail("open the directory");
    // Another running copy (a second start) may write at the same time.
    if (::flock(directory.get(), LOCK_EX) != 0)
        return fail("lock the directory");

    // Without O_NONBLOCK a FIFO in the journal's place would block here, and quit waits
    // for this thread; anything but a regular file is refused.
    auto openJournal = [&] {
        return FileDescriptor(::openat(directory.get(), kJournalFile,
                                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                                       0600));
    };
    auto file = openJournal();
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0)
        return fail("open the journal");
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return fail("open the journal as a regular file");
    }
    // An empty file is never rotated. Example with max_bytes 4096: a 4000-byte file and a 200-byte
    // line make 4200, so the file is rotated and the line begins a new one.
    if (status.st_size > 0 &&
        static_cast<std::uint64_t>(status.st_size) + line.size() > options_.maxBytes) {
        file.reset();
        rotate(directory.get());
        file = openJournal();
        if (!file)
            return fail("open the journal");
    }
    if (!writeAll(file.get(), line))
        return fail("write the journal");
    reportedFailure_ = false;
}

void UsageEventJournal::rotate(int directoryFd) const {
    // With one file allowed, the full journal is simply deleted. With max_files 3, .2 is deleted,
    // .1 becomes .2 and the journal becomes .1. Going from the highest index down keeps each
    // rename from overwriting a file not yet moved.
    if (options_.maxFiles <= 1) {
        ::unlinkat(directoryFd, kJournalFile, 0);
        return;
    }
    ::unlinkat(directoryFd, rotatedName(options_.maxFiles - 1).c_str(), 0);
    for (int index = options_.maxFiles - 2; index >= 1; --index)
        ::renameat(directoryFd, rotatedName(index).c_str(), directoryFd,
                   rotatedName(index + 1).c_str());
    ::renameat(directoryFd, kJournalFile, directoryFd, rotatedName(1).c_str());
}

} // namespace tavik
