// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/DirectReleaseFeed.h"

#include "models/DecodingError.h"

#include <gmock/gmock.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavik {
namespace {

using nlohmann::json;

constexpr std::string_view kHost = "release.tavik.test";
const std::string kDownload = "https://release.tavik.test/download/tavik.deb";
const std::string kPage = "https://release.tavik.test/en/download/";

json release(json changes = json::object()) {
    json announced = {
        {"version", "1.2.3"}, {"build", 42}, {"download_url", kDownload}, {"page_url", kPage}};
    announced.update(changes);
    return announced;
}
std::string feed(json announced, json schema = 1) {
    return json{{"schema_version", schema}, {"linux", std::move(announced)}}.dump();
}
std::string feedWithout(const char* key) {
    json announced = release();
    announced.erase(key);
    return feed(announced);
}

// What parse() made of a document, as one comparable text.
std::string outcome(std::string_view document) {
    try {
        const auto manifest = DirectReleaseFeed::parse(document, kHost);
        return manifest ? "manifest" : "none";
    } catch (const FeedParsingError& error) {
        return error.what();
    } catch (const DecodingError&) {
        return "decoding";
    }
}

struct FeedCase {
    const char* name;
    std::string document;
    std::string expected;
};

class FeedDocumentTest : public testing::TestWithParam<FeedCase> {};

TEST_P(FeedDocumentTest, ParsesToTheExpectedOutcome) {
    EXPECT_EQ(outcome(GetParam().document), GetParam().expected) << GetParam().document;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, FeedDocumentTest,
    testing::Values(
        FeedCase{"valid", feed(release()), "manifest"},
        FeedCase{
            "unknown_keys_ignored",
            json{{"schema_version", 1}, {"extra", {1, 2}}, {"linux", release({{"x", {}}})}}.dump(),
            "manifest"},
        FeedCase{"linux_null", feed(nullptr), "none"},
        FeedCase{"linux_missing", json{{"schema_version", 1}}.dump(), "missingLinux"},
        // The key other platforms' builds read announces nothing here, alone or beside
        // "linux", however it is formed.
        FeedCase{"mac_alone", json{{"schema_version", 1}, {"mac", release()}}.dump(),
                 "missingLinux"},
        FeedCase{"mac_beside_linux_null",
                 json{{"schema_version", 1}, {"mac", release()}, {"linux", nullptr}}.dump(),
                 "none"},
        FeedCase{"mac_malformed_beside_linux",
                 json{{"schema_version", 1}, {"mac", "x"}, {"linux", release()}}.dump(),
                 "manifest"},
        FeedCase{"schema_2_linux_null", feed(nullptr, 2), "unsupportedSchema"},
        FeedCase{"schema_0", feed(release(), 0), "unsupportedSchema"},
        FeedCase{"schema_2_linux_missing", json{{"schema_version", 2}}.dump(), "missingLinux"},
        FeedCase{"schema_2_linux_malformed", feed(json{{"version", 3}}, 2), "decoding"},
        FeedCase{"schema_missing", json{{"linux", nullptr}}.dump(), "decoding"},
        FeedCase{"schema_as_text", feed(nullptr, "1"), "decoding"},
        FeedCase{"schema_fraction", R"({"schema_version": 1.5, "linux": null})", "decoding"},
        FeedCase{"schema_beyond_64_bits",
                 R"({"schema_version": 18446744073709551615, "linux": null})", "decoding"},
        FeedCase{"linux_wrong_type", feed("1.2.3"), "decoding"},
        FeedCase{"top_level_array", "[1]", "decoding"},
        FeedCase{"not_json", "schema_version: 1", "decoding"}, FeedCase{"empty", "", "decoding"},
        FeedCase{"truncated", feed(release()).substr(0, 40), "decoding"},
        FeedCase{"nested_too_deep",
                 R"({"schema_version": 1, "linux": null, "x": )" + std::string(40, '[') +
                     std::string(40, ']') + "}",
                 "decoding"},
        FeedCase{"version_missing", feedWithout("version"), "decoding"},
        FeedCase{"build_missing", feedWithout("build"), "decoding"},
        FeedCase{"download_url_missing", feedWithout("download_url"), "decoding"},
        FeedCase{"page_url_missing", feedWithout("page_url"), "decoding"},
        FeedCase{"version_number", feed(release({{"version", 1.2}})), "decoding"},
        FeedCase{"build_text", feed(release({{"build", "42"}})), "decoding"},
        FeedCase{"url_number", feed(release({{"page_url", 7}})), "decoding"},
        FeedCase{"version_two_parts", feed(release({{"version", "1.2"}})), "invalidVersion"},
        FeedCase{"version_four_parts", feed(release({{"version", "1.2.3.4"}})), "invalidVersion"},
        FeedCase{"version_empty_part", feed(release({{"version", "1..2"}})), "invalidVersion"},
        FeedCase{"version_leading_zero", feed(release({{"version", "01.2.3"}})), "invalidVersion"},
        FeedCase{"version_suffix", feed(release({{"version", "1.2.3-beta"}})), "invalidVersion"},
        FeedCase{"version_sign", feed(release({{"version", "1.2.+3"}})), "invalidVersion"},
        FeedCase{"version_letter", feed(release({{"version", "v1.2.3"}})), "invalidVersion"},
        FeedCase{"build_zero", feed(release({{"build", 0}})), "invalidBuild"},
        FeedCase{"build_negative", feed(release({{"build", -5}})), "invalidBuild"},
        FeedCase{"bad_version_before_bad_build", feed(release({{"version", "1.2"}, {"build", 0}})),
                 "invalidVersion"},
        FeedCase{"download_query", feed(release({{"download_url", kDownload + "?"}})),
                 "invalidURL"},
        FeedCase{"download_fragment", feed(release({{"download_url", kDownload + "#"}})),
                 "invalidURL"},
        FeedCase{
            "download_port_443",
            feed(release({{"download_url", "https://release.tavik.test:443/download/tavik.deb"}})),
            "invalidURL"},
        FeedCase{"download_upper_case_scheme",
                 feed(release({{"download_url", "HTTPS://release.tavik.test/download/tavik.deb"}})),
                 "invalidURL"},
        FeedCase{"download_http",
                 feed(release({{"download_url", "http://release.tavik.test/download/tavik.deb"}})),
                 "invalidURL"},
        FeedCase{
            "download_extra_label",
            feed(release({{"download_url", "https://evil.release.tavik.test/download/tavik.deb"}})),
            "invalidURL"},
        FeedCase{
            "download_trailing_dot",
            feed(release({{"download_url", "https://release.tavik.test./download/tavik.deb"}})),
            "invalidURL"},
        FeedCase{
            "download_user_info",
            feed(release({{"download_url", "https://user@release.tavik.test/download/tavik.deb"}})),
            "invalidURL"},
        FeedCase{"download_other_path",
                 feed(release({{"download_url", "https://release.tavik.test/download/evil.deb"}})),
                 "invalidURL"},
        FeedCase{
            "download_encoded_path",
            feed(release({{"download_url", "https://release.tavik.test/download/tavik%2Edeb"}})),
            "invalidURL"},
        FeedCase{"download_is_page", feed(release({{"download_url", kPage}})), "invalidURL"},
        FeedCase{"page_is_download", feed(release({{"page_url", kDownload}})), "invalidURL"},
        FeedCase{"page_without_slash",
                 feed(release({{"page_url", "https://release.tavik.test/en/download"}})),
                 "invalidURL"},
        FeedCase{"page_query", feed(release({{"page_url", kPage + "?a=1"}})), "invalidURL"},
        FeedCase{"page_other_host",
                 feed(release({{"page_url", "https://tavik.example.org/en/download/"}})),
                 "invalidURL"}),
    [](const testing::TestParamInfo<FeedCase>& info) { return info.param.name; });

TEST(DirectReleaseFeedTest, ManifestCarriesTheReleaseAndTheOfficialAddresses) {
    const auto manifest = DirectReleaseFeed::parse(feed(release()), kHost);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "1.2.3");
    EXPECT_EQ(manifest->build, 42);
    EXPECT_EQ(manifest->downloadURL.toString().toStdString(), kDownload);
    EXPECT_EQ(manifest->pageURL.toString().toStdString(), kPage);
}

TEST(DirectReleaseFeedTest, DocumentIsBoundedAtExactly65536Bytes) {
    std::string document = feed(release());
    document.insert(document.size() - 1, std::string(65536 - document.size(), ' '));
    ASSERT_EQ(document.size(), 65536u);
    EXPECT_EQ(outcome(document), "manifest");
    document.insert(document.size() - 1, " ");
    EXPECT_EQ(outcome(document), "oversized");
}

TEST(DirectReleaseFeedTest, AnEmptyHostAcceptsNoAddress) {
    EXPECT_FALSE(DirectReleaseFeed::officialURL("https:///download/tavik.deb", "",
                                                DirectReleaseFeed::kDownloadPath));
    EXPECT_THROW(DirectReleaseFeed::parse(feed(release({{"download_url", "https:///download/"
                                                                         "tavik.deb"},
                                                        {"page_url", "https:///en/download/"}})),
                                          ""),
                 FeedParsingError);
}

TEST(DirectReleaseFeedTest, EndpointIsTheFeedPathOnTheHost) {
    EXPECT_EQ(DirectReleaseFeed::endpointURL(kHost).toString(),
              "https://release.tavik.test/api/desktop-release.json");
}

TEST(DirectReleaseFeedTest, UnsignedIntegerIsStrictDecimal) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"7", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"07", std::nullopt},
        {"00", std::nullopt},
        {"+7", std::nullopt},
        {"-7", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // ARABIC-INDIC DIGIT THREE
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DirectReleaseFeed::unsignedInteger(text), expected) << '"' << text << '"';
}

struct NewerCase {
    const char* remoteVersion;
    std::int64_t remoteBuild;
    const char* localVersion;
    const char* localBuild;
    bool expected;
};

TEST(ManifestTest, IsNewerComparesVersionThenBuild) {
    const NewerCase cases[] = {
        {"1.3.0", 10, "1.2.9", "50", true},    // higher version, lower build
        {"1.2.0", 99, "1.3.0", "1", false},    // lower version, higher build
        {"1.2.0", 8, "1.2.0", "7", true},      // same version, higher build
        {"1.2.0", 8, "1.2.0", "8", false},     // same version and build
        {"1.2.0", 8, "1.2.0", "9", false},     // same version, lower build
        {"1.2.0", 8, "1.2.0", "", false},      // no local build
        {"1.2.0", 8, "1.2.0", "07", false},    // leading zero
        {"1.2.0", 8, "1.2.0", "0", false},     // zero build
        {"1.2.0", 8, "1.2.0", "-1", false},    // signed build
        {"9.9.9", 8, "1.2", "1", false},       // local version not three parts
        {"2.0.0", 1, "1.0.0-rc1", "1", false}, // local version with suffix
        {"1.2", 8, "1.0.0", "1", false},       // remote version not three parts
        {"1.10.0", 1, "1.9.0", "5", true},     // numeric, not textual, comparison
        {"2.0.0", 1, "1.99.99", "5", true},    // major decides first
        {"1.2.4", 1, "1.2.3", "5", true},      // patch decides last
        {"1.2.3", 0, "1.2.3", "1", false},     // a build that parse() never yields
    };
    for (const auto& c : cases) {
        const Manifest manifest{c.remoteVersion, c.remoteBuild, {}, {}};
        EXPECT_EQ(manifest.isNewer(c.localVersion, c.localBuild), c.expected)
            << c.remoteVersion << " (" << c.remoteBuild << ") vs " << c.localVersion << " ("
            << c.localBuild << ")";
    }
}

} // namespace
} // namespace tavik
