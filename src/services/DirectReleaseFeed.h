// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavik {

// A three-part release version: "1.2.3". Each part is a plain decimal number.
struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // None unless the text is exactly three dot-separated plain decimal numbers.
    static std::optional<SemanticVersion> parse(std::string_view text);

    auto operator<=>(const SemanticVersion&) const = default;
};

// The release the feed announces, after every check passed.
struct Manifest {
    std::string version;
    std::int64_t build = 0;
    QUrl downloadURL;
    QUrl pageURL;

    // Whether this release is newer than the running build, given as the texts the
    // build carries. A running version or build that is not well formed never sees an
    // update.
    bool isNewer(std::string_view currentVersion, std::string_view currentBuild) const;

    bool operator==(const Manifest&) const = default;
};

// Why a feed document was refused, beyond JSON decoding errors.
enum class ParsingError {
    oversized,
    unsupportedSchema,
    missingLinux,
    invalidVersion,
    invalidBuild,
    invalidURL
};

class FeedParsingError : public std::runtime_error {
public:
    explicit FeedParsingError(ParsingError reason);
    ParsingError reason() const { return reason_; }

private:
    ParsingError reason_;
};

// The release feed on the vendor's release host: its official addresses and the
// validation of its document. Stateless; everything here may run on any thread.
class DirectReleaseFeed {
public:
    static constexpr std::size_t kMaxDocumentBytes = 65536;
    static constexpr std::string_view kEndpointPath = "/api/desktop-release.json";
    static constexpr std::string_view kDownloadPath = "/download/tavik.deb";
    static constexpr std::string_view kPagePath = "/en/download/";

    // The host compiled into the program; empty when the build never checks.
    static std::string_view releaseHost();

    // "https://" + host + path, nothing else.
    static QString officialText(std::string_view host, std::string_view path);
    static QUrl endpointURL(std::string_view host = releaseHost());

    // The plain decimal value of the text: digits only, no leading zero, at most the
    // largest signed 64-bit value.
    static std::optional<std::int64_t> unsignedInteger(std::string_view text);

    // The URL of the text if it is exactly "https://" + host + one of the allowed paths.
    static std::optional<QUrl> officialURL(const QString& text, std::string_view host,
                                           std::string_view allowedPath);

    // Validates a feed document. Returns none when the feed announces no release.
    // Throws FeedParsingError, or DecodingError for malformed or wrongly typed JSON.
    // A pure function of its arguments.
    static std::optional<Manifest> parse(std::string_view data,
                                         std::string_view host = releaseHost());
};

} // namespace tavik
