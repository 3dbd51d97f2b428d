// SPDX-License-Identifier: GPL-3.0-or-later
// Release feed documents from anywhere: parsing either refuses with the feed's own error
// types or yields a release that holds up: a well-formed version and a positive build that
// print back to the same text, exactly the official addresses, and never newer than itself.
#include "models/DecodingError.h"
#include "services/DirectReleaseFeed.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {
using tavik::DirectReleaseFeed;
using tavik::SemanticVersion;

constexpr std::string_view kHost = "release.tavik.test";

void check(bool holds) {
    if (!holds)
        std::abort();
}

std::string text(const SemanticVersion& version) {
    return std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
           std::to_string(version.patch);
}

// The strict decimal readers accept only the text they would print.
void checkRoundTrips(std::string_view input) {
    if (const auto value = DirectReleaseFeed::unsignedInteger(input))
        check(*value >= 0 && std::to_string(*value) == input);
    if (const auto version = SemanticVersion::parse(input))
        check(text(*version) == input);
}

void checkOfficial(const QUrl& url, std::string_view path) {
    const QString official = DirectReleaseFeed::officialText(kHost, path);
    check(url.toString(QUrl::FullyEncoded) == official);
    check(url == QUrl(official, QUrl::StrictMode));
}

void checkRelease(const tavik::Manifest& release) {
    const auto version = SemanticVersion::parse(release.version);
    check(version.has_value() && text(*version) == release.version);
    check(release.build > 0);
    const std::string build = std::to_string(release.build);
    check(DirectReleaseFeed::unsignedInteger(build) == release.build);
    checkOfficial(release.downloadURL, DirectReleaseFeed::kDownloadPath);
    checkOfficial(release.pageURL, DirectReleaseFeed::kPagePath);
    check(!release.isNewer(release.version, build));
    // An older build of the same version sees it; a newer build does not.
    if (release.build > 1)
        check(release.isNewer(release.version, std::to_string(release.build - 1)));
    if (release.build < std::numeric_limits<std::int64_t>::max())
        check(!release.isNewer(release.version, std::to_string(release.build + 1)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkRoundTrips(input);
    try {
        const auto release = DirectReleaseFeed::parse(input, kHost);
        if (release) {
            checkRelease(*release);
            check(DirectReleaseFeed::parse(input, kHost) == release);
        }
    } catch (const tavik::FeedParsingError&) {
    } catch (const tavik::DecodingError&) {
    }
    return 0;
}
