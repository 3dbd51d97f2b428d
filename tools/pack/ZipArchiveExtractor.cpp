// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipArchiveExtractor.h"

#include "ComposedName.h"
#include "ImportInterruption.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace tavik {
namespace fs = std::filesystem;

namespace {
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Archive openArchive(const fs::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("cannot open the archive " + path.filename().string() + ": " +
                                 reason);
    }
    return Archive(archive);
}

// Folders (macOS resource forks) that archivers add beside the real contents.
bool isArchiverClutter(const fs::path& path) {
    return *path.begin() == "__MACOSX";
}

// Links and device files are refused; archives from systems without Unix modes hold
// only files and folders.
void checkMemberKind(zip_t* archive, zip_uint64_t index, const std::string& name) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        throw std::runtime_error("cannot read the attributes of member " + name);
    const auto type = (attributes >> 16) & S_IFMT;
    if (system == ZIP_OPSYS_UNIX && type != 0 && type != S_IFREG && type != S_IFDIR)
        throw std::runtime_error("the archive member " + name +
                                 " is a link or a special file, not a plain file");
}

// The longest name one folder entry may have on Linux file systems.
constexpr std::size_t kMaxNameBytes = 255;
// What a folder costs on disk however empty it is: one block.
constexpr std::uint64_t kFolderBytes = 4096;

// Everything the unpacked archive costs: bytes, and files and folders with the disk a
// folder takes, so that thousands of empty files deep in folders are no cheaper.
class ExtractionBudget {
public:
    explicit ExtractionBudget(const ImportBounds& bounds) : bounds_(bounds) {}

    void charge(const std::string& name, std::uint64_t memberBytes, std::uint64_t bytes) {
        total_ += bytes;
        if (memberBytes > bounds_.maxFileBytes)
            throw std::runtime_error("the archive member " + name + " unpacks to more than " +
                                     std::to_string(bounds_.maxFileBytes) + " bytes");
        checkTotal();
    }

    void chargeFile() { countEntry(); }

    void chargeFolder() {
        countEntry();
        total_ += kFolderBytes;
        checkTotal();
    }

private:
    void countEntry() {
        if (++entries_ > bounds_.maxArchiveMembers)
            throw std::runtime_error("the archive unpacks to more than " +
                                     std::to_string(bounds_.maxArchiveMembers) +
                                     " files and folders");
    }

    void checkTotal() const {
        if (total_ > bounds_.maxTotalBytes)
            throw std::runtime_error("the archive unpacks to more than " +
                                     std::to_string(bounds_.maxTotalBytes) + " bytes");
    }

    const ImportBounds& bounds_;
    std::uint64_t total_ = 0;
    std::size_t entries_ = 0;
};

// Makes the folders above `path` that are not there yet, each charged to the budget.
void makeFolders(const fs::path& destination, const fs::path& path, std::set<fs::path>& made,
                 ExtractionBudget& budget) {
    fs::path folder;
    for (const auto& part : path.parent_path()) {
        folder /= part;
        if (!made.insert(folder).second)
            continue;
        budget.chargeFolder();
        fs::create_directory(destination / folder);
    }
}

void checkNameLengths(const fs::path& path, const std::string& name) {
    for (const auto& part : path) {
        if (part.native().size() > kMaxNameBytes)
            throw std::runtime_error("the archive member " + name + " has a name longer than " +
                                     std::to_string(kMaxNameBytes) + " bytes");
    }
}

void unpackMember(zip_t* archive, zip_uint64_t index, const std::string& name,
                  const fs::path& target, ExtractionBudget& budget) {
    budget.chargeFile();
    // "x": a second member of the same name fails instead of replacing the first.
    const std::unique_ptr<std::FILE, FileCloser> output(std::fopen(target.c_str(), "wbx"));
    if (!output)
        throw std::runtime_error(
            "cannot unpack member " + name + ": " +
            (errno == EEXIST ? "the archive holds that name twice" : std::strerror(errno)));
    const std::unique_ptr<zip_file_t, MemberCloser> input(zip_fopen_index(archive, index, 0));
    if (!input)
        throw std::runtime_error("cannot read member " + name + ": " + zip_strerror(archive));

    std::array<char, 64 * 1024> chunk;
    std::uint64_t written = 0;
    for (;;) {
        ImportInterruption::check();
        const zip_int64_t got = zip_fread(input.get(), chunk.data(), chunk.size());
        if (got < 0)
            throw std::runtime_error("cannot read member " + name + ": " +
                                     zip_error_strerror(zip_file_get_error(input.get())));
        if (got == 0)
            break;
        written += static_cast<std::uint64_t>(got);
        budget.charge(name, written, static_cast<std::uint64_t>(got));
        if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), output.get()) !=
            static_cast<std::size_t>(got))
            throw std::runtime_error("cannot write member " + name);
    }
}
} // namespace

std::optional<fs::path> ZipArchiveExtractor::memberPath(const std::string& name, int maxDepth) {
    std::string normalised = name;
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    const fs::path path(normalised);
    if (normalised.empty() || path.is_absolute() || path.has_root_name())
        return std::nullopt;
    int depth = 0;
    for (const auto& part : path) {
        if (part == ".." || ++depth > maxDepth)
            return std::nullopt;
    }
    return path.lexically_normal();
}

void ZipArchiveExtractor::extract(const fs::path& archivePath, const fs::path& destination,
                                  const ImportBounds& bounds) {
    const Archive archive = openArchive(archivePath);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > bounds.maxArchiveMembers)
        throw std::runtime_error("the archive holds more than " +
                                 std::to_string(bounds.maxArchiveMembers) + " members");

    ExtractionBudget budget(bounds);
    std::set<fs::path> folders;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        ImportInterruption::check();
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            throw std::runtime_error("cannot read the archive's member list");
        const std::string name = composedName(stat.name);
        const auto path = memberPath(name, bounds.maxPathDepth);
        if (!path)
            throw std::runtime_error("the archive member " + name +
                                     " would land outside the pack folder");
        checkNameLengths(*path, name);
        checkMemberKind(archive.get(), index, name);
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            throw std::runtime_error("the archive member " + name + " is encrypted");
        if (isArchiverClutter(*path) || path->filename().empty() || name.back() == '/')
            continue; // clutter or a folder: folders are made as their files need them
        makeFolders(destination, *path, folders, budget);
        unpackMember(archive.get(), index, name, destination / *path, budget);
    }
}

} // namespace tavik
