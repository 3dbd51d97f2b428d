// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/DirectReleaseFeed.h"

#include "BuildConfig.h"
#include "models/DecodingError.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace tavik {
namespace {

using nlohmann::json;

// The feed is two levels deep; anything far deeper is refused before it is built.
constexpr int kMaxJsonDepth = 32;

const char* reasonText(ParsingError reason) {
    switch (reason) {
    case ParsingError::oversized:
        return "oversized";
    case ParsingError::unsupportedSchema:
        return "unsupportedSchema";
    case ParsingError::missingLinux:
        return "missingLinux";
    case ParsingError::invalidVersion:
        return "invalidVersion";
    case ParsingError::invalidBuild:
        return "invalidBuild";
    case ParsingError::invalidURL:
        return "invalidURL";
    }
    return "unknown";
}

json decodeJson(std::string_view data) {
    bool tooDeep = false;
    const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t, json&) {
        tooDeep = tooDeep || depth > kMaxJsonDepth;
        return !tooDeep;
    };
    json document;
    try {
        document = json::parse(data, limitDepth);
    } catch (const json::exception& error) {
        throw DecodingError(std::string("The data is not valid JSON: ") + error.what());
    }
    if (tooDeep)
        throw DecodingError("The data is nested more than " + std::to_string(kMaxJsonDepth) +
                            " levels deep");
    return document;
}

const json& member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(std::string("No value for required key \"") + key + "\"");
    return *it;
}

std::int64_t requiredInteger(const json& object, const char* key) {
    const json& value = member(object, key);
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw DecodingError(std::string("Value for key \"") + key + "\" does not fit 64 bits");
    if (!value.is_number_integer())
        throw DecodingError(std::string("Expected an integer for key \"") + key + "\"");
    return value.get<std::int64_t>();
}

std::string requiredText(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string())
        throw DecodingError(std::string("Expected a string for key \"") + key + "\"");
    return value.get<std::string>();
}

struct LinuxRelease {
    std::string version;
    std::int64_t build = 0;
    std::string downloadURL;
    std::string pageURL;
};

struct Envelope {
    std::int64_t schemaVersion = 0;
    std::optional<LinuxRelease> release;
};

Envelope decodeEnvelope(const json& document) {
    if (!document.is_object())
        throw DecodingError(std::string("Expected a JSON object but found ") +
                            document.type_name());
    Envelope envelope;
    envelope.schemaVersion = requiredInteger(document, "schema_version");
    // The Linux release. A feed may announce other platforms beside it (such as "mac");
    // their keys are ignored like any other.
    const auto release = document.find("linux");
    if (release == document.end())
        throw FeedParsingError(ParsingError::missingLinux);
    if (release->is_null())
        return envelope;
    if (!release->is_object())
        throw DecodingError("Expected an object or null for key \"linux\"");
    envelope.release =
        LinuxRelease{requiredText(*release, "version"), requiredInteger(*release, "build"),
                     requiredText(*release, "download_url"), requiredText(*release, "page_url")};
    return envelope;
}

QUrl validatedURL(const std::string& text, std::string_view host, std::string_view path) {
    const QString qtext = QString::fromStdString(text);
    const auto url = DirectReleaseFeed::officialURL(qtext, host, path);
    if (qtext != DirectReleaseFeed::officialText(host, path) || !url)
        throw FeedParsingError(ParsingError::invalidURL);
    return *url;
}

} // namespace

FeedParsingError::FeedParsingError(ParsingError reason)
    : std::runtime_error(reasonText(reason)), reason_(reason) {}

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    std::int64_t parts[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // The last piece runs to the end; a further dot in it fails as a non-digit.
        const std::size_t end = i < 2 ? text.find('.', start) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto part = DirectReleaseFeed::unsignedInteger(text.substr(start, end - start));
        if (!part)
            return std::nullopt;
        parts[i] = *part;
        start = end + 1;
    }
    return SemanticVersion{parts[0], parts[1], parts[2]};
}

bool Manifest::isNewer(std::string_view currentVersion, std::string_view currentBuild) const {
    const auto remote = SemanticVersion::parse(version);
    const auto local = SemanticVersion::parse(currentVersion);
    if (!remote || !local || build <= 0)
        return false;
    const auto localBuild = DirectReleaseFeed::unsignedInteger(currentBuild);
    if (!localBuild || *localBuild == 0)
        return false;
    if (*remote != *local)
        return *remote > *local;
    return *localBuild < build;
}

std::string_view DirectReleaseFeed::releaseHost() {
    return build::kReleaseHost;
}

QString DirectReleaseFeed::officialText(std::string_view host, std::string_view path) {
    return QStringLiteral("https://") + QString::fromUtf8(host.data(), qsizetype(host.size())) +
           QString::fromUtf8(path.data(), qsizetype(path.size()));
}

QUrl DirectReleaseFeed::endpointURL(std::string_view host) {
    return QUrl(officialText(host, kEndpointPath), QUrl::StrictMode);
}

std::optional<std::int64_t> DirectReleaseFeed::unsignedInteger(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QUrl> DirectReleaseFeed::officialURL(const QString& text, std::string_view host,
                                                   std::string_view allowedPath) {
    const QUrl url(text, QUrl::StrictMode);
    const QString expectedHost = QString::fromUtf8(host.data(), qsizetype(host.size()));
    const QString path = url.path(QUrl::FullyEncoded);
    const bool official =
        !expectedHost.isEmpty() && url.isValid() && url.scheme() == QLatin1String("https") &&
        url.host() == expectedHost && url.host(QUrl::FullyEncoded) == expectedHost &&
        url.userInfo().isEmpty() && url.userName().isEmpty() && url.password().isNull() &&
        url.port() == -1 && !url.hasQuery() && !url.hasFragment() &&
        path == QString::fromUtf8(allowedPath.data(), qsizetype(allowedPath.size())) &&
        QStringLiteral("https://") + expectedHost + path == text;
    if (!official)
        return std::nullopt;
    return url;
}

std::optional<Manifest> DirectReleaseFeed::parse(std::string_view data, std::string_view host) {
    if (data.size() > kMaxDocumentBytes)
        throw FeedParsingError(ParsingError::oversized);
    const Envelope envelope = decodeEnvelope(decodeJson(data));
    if (envelope.schemaVersion != 1)
        throw FeedParsingError(ParsingError::unsupportedSchema);
    if (!envelope.release)
        return std::nullopt;
    const LinuxRelease& release = *envelope.release;
    if (!SemanticVersion::parse(release.version))
        throw FeedParsingError(ParsingError::invalidVersion);
    if (release.build <= 0)
        throw FeedParsingError(ParsingError::invalidBuild);
    return Manifest{release.version, release.build,
                    validatedURL(release.downloadURL, host, kDownloadPath),
                    validatedURL(release.pageURL, host, kPagePath)};
}

} // namespace tavik
