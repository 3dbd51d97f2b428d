// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/SoundPackConfig.h"

#include "models/DecodingError.h"
#include "models/SoundPackError.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace tavik {
namespace {

using nlohmann::json;

const char* const kKeyDefinitionMessage = "KeyDefinition must be either a string (filename), array "
                                          "of 2 numbers [start, duration], or null";

json minimalDocument() {
    return {
        {"id", "p"}, {"name", "Pack"}, {"key_define_type", "single"}, {"defines", json::object()}};
}

SoundPackConfig decodeWith(const char* key, json value) {
    json document = minimalDocument();
    document[key] = std::move(value);
    return SoundPackConfig::fromJson(document);
}

TEST(SoundPackConfigTest, DecodesEveryMember) {
    const auto config = SoundPackConfig::decode(R"({
        "id": "x", "name": "X Pack", "author": "A", "sound": "s.ogg", "config_version": "2",
        "created_at": "2020", "key_define_type": "single", "icon": "i",
        "options": {"recommended_volume": 0.5, "random_pitch": true},
        "tags": ["t1", "t2"], "unknown": 1,
        "defines": {"30": [120, 85.5, 7], "31": "a.wav", "32": null}})");
    EXPECT_EQ(config.id, "x");
    EXPECT_EQ(config.name, "X Pack");
    EXPECT_EQ(config.author, "A");
    EXPECT_EQ(config.audioFile, "s.ogg");
    EXPECT_EQ(config.configVersion, "2");
    EXPECT_EQ(config.createdAt, "2020");
    EXPECT_EQ(config.icon, "i");
    EXPECT_EQ(config.options, (SoundPackOptions{0.5, true}));
    EXPECT_EQ(config.tags, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(config.definitions.at("30"), KeyDefinition::single(120, 85.5));
    EXPECT_EQ(config.definitions.at("31"), KeyDefinition::multi("a.wav"));
    EXPECT_EQ(config.definitions.at("32"), KeyDefinition::single(0, 0));
}

// Every member that is absent or null decodes to none; the required three and "defines"
// are checked one by one.
TEST(SoundPackConfigTest, OptionalMembersMayBeMissingOrNull) {
    for (const char* key : {"author", "sound", "config_version", "created_at", "icon", "tags"}) {
        EXPECT_NO_THROW(decodeWith(key, nullptr)) << key;
        EXPECT_THROW(decodeWith(key, 3), DecodingError) << key;
    }
    const auto config = SoundPackConfig::fromJson(minimalDocument());
    EXPECT_FALSE(config.author);
    EXPECT_FALSE(config.tags);
}

TEST(SoundPackConfigTest, RequiredMembersFailTheDocument) {
    for (const char* key : {"id", "name", "key_define_type", "defines"}) {
        json missing = minimalDocument();
        missing.erase(key);
        EXPECT_THROW(SoundPackConfig::fromJson(missing), DecodingError) << key;
        EXPECT_THROW(decodeWith(key, nullptr), DecodingError) << key;
        EXPECT_THROW(decodeWith(key, json::array()), DecodingError) << key;
    }
    EXPECT_THROW(decodeWith("tags", json::array({"a", 1})), DecodingError);
    EXPECT_THROW(decodeWith("tags", "a"), DecodingError);
}

TEST(SoundPackConfigTest, OptionsFallBackTogether) {
    struct Case {
        const char* name;
        json options;
        SoundPackOptions expected;
    };
    const std::vector<Case> cases = {
        {"valid", {{"recommended_volume", 2}, {"random_pitch", true}}, {2.0, true}},
        {"fraction", {{"recommended_volume", 0.25}, {"random_pitch", false}}, {0.25, false}},
        {"null", nullptr, {}},
        {"not an object", json::array({1, 2}), {}},
        {"volume without pitch", {{"recommended_volume", 0.5}}, {}},
        {"pitch without volume", {{"random_pitch", true}}, {}},
        {"volume as text", {{"recommended_volume", "0.5"}, {"random_pitch", true}}, {}},
        {"pitch as number", {{"recommended_volume", 0.5}, {"random_pitch", 1}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeWith("options", c.options).options, c.expected) << c.name;
    EXPECT_EQ(SoundPackConfig::fromJson(minimalDocument()).options.recommendedVolume, 1.0);
}

TEST(SoundPackConfigTest, KeyDefinitionRules) {
    struct Case {
        json value;
        std::optional<KeyDefinition> expected; // none: the document fails
    };
    const std::vector<Case> cases = {
        {nullptr, KeyDefinition::single(0, 0)},
        {"click.wav", KeyDefinition::multi("click.wav")},
        {json::array({120, 85.5, 7}), KeyDefinition::single(120, 85.5)},
        {json::array({0.5, 10}), KeyDefinition::single(0.5, 10)},
        {json::array({120}), std::nullopt},
        {json::array(), std::nullopt},
        {json::array({1, "2"}), std::nullopt},
        {json::array({1, true}), std::nullopt},
        {json::array({1, 2, nullptr}), std::nullopt},
        {42, std::nullopt},
        {true, std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        if (c.expected) {
            EXPECT_EQ(decodeWith("defines", {{"30", c.value}}).definitions.at("30"), *c.expected);
            continue;
        }
        try {
            decodeWith("defines", {{"30", c.value}});
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), kKeyDefinitionMessage);
        }
    }
}

TEST(SoundPackConfigTest, ReleaseSoundsFollowThePressRulesUnderTheirOwnName) {
    const auto config = decodeWith(
        "defines",
        {{"30", "down.wav"}, {"30-up", "up.wav"}, {"31-up", {10, 20}}, {"32-up", nullptr}});
    EXPECT_EQ(config.definitions.at("30-up"), KeyDefinition::multi("up.wav"));
    EXPECT_EQ(config.definitions.at("31-up"), KeyDefinition::single(10, 20));
    EXPECT_EQ(config.definitions.at("32-up"), KeyDefinition::single(0, 0));
    try {
        decodeWith("defines", {{"30-up", 5}});
        ADD_FAILURE() << "a number is no key definition";
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), kKeyDefinitionMessage);
    }
    struct Case {
        const char* key;
        bool isRelease;
    };
    for (const Case c : {Case{"30-up", true}, Case{"3675-up", true}, Case{"30", false},
                         Case{"-up", false}, Case{"30-UP", false}, Case{"30-up ", false}})
        EXPECT_EQ(isReleaseKey(c.key), c.isRelease) << c.key;
}

TEST(SoundPackConfigTest, NonJsonAndNonObjectDocumentsFail) {
    EXPECT_THROW(SoundPackConfig::decode("not json"), DecodingError);
    EXPECT_THROW(SoundPackConfig::decode(""), DecodingError);
    EXPECT_THROW(SoundPackConfig::decode("[1, 2]"), DecodingError);
    EXPECT_THROW(SoundPackConfig::decode(R"({"id": "p")"), DecodingError);
    // Out of range for a double: the parser's own error must not escape.
    EXPECT_THROW(SoundPackConfig::decode(
                     R"({"id": "p", "name": "n", "key_define_type": "single",
                         "defines": {"30": [0, 1e999]}})"),
                 DecodingError);
    EXPECT_THROW(SoundPackConfig::decode(std::string(20000, '[') + std::string(20000, ']')),
                 DecodingError);
}

TEST(SoundPackConfigTest, WritesBackWithTheSameKeys) {
    auto config = SoundPackConfig::fromJson(minimalDocument());
    config.author = "A";
    config.definitions = {{"30", KeyDefinition::single(1, 2)},
                          {"31", KeyDefinition::multi("b.ogg")}};
    const json written = config.toJson();
    EXPECT_EQ(written["defines"]["30"], json::array({1.0, 2.0}));
    EXPECT_EQ(written["defines"]["31"], "b.ogg");
    EXPECT_EQ(written["options"], (json{{"recommended_volume", 1.0}, {"random_pitch", false}}));
    EXPECT_FALSE(written.contains("sound"));
    EXPECT_FALSE(written.contains("tags"));
    EXPECT_EQ(SoundPackConfig::fromJson(written), config);
}

TEST(SoundPackErrorTest, DescriptionsCarryTheirPrefix) {
    EXPECT_STREQ(SoundPackError::soundPackNotFound("x").what(), "Sound pack not found: x");
    EXPECT_STREQ(SoundPackError::configFileNotFound("/p").what(), "Config file not found: /p");
    EXPECT_STREQ(SoundPackError::audioFileNotFound("a").what(), "Audio file not found: a");
    EXPECT_STREQ(SoundPackError::invalidJSON("j").what(), "Invalid JSON: j");
    EXPECT_STREQ(SoundPackError::invalidFormat("f").what(), "Invalid format: f");
    EXPECT_EQ(SoundPackError::audioFileNotFound("a").kind(),
              SoundPackError::Kind::audioFileNotFound);
}

} // namespace
} // namespace tavik
