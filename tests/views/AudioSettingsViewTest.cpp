// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/AudioSettingsView.h"

#include "support/FakeApplication.h"
#include "support/LogCapture.h"
#include "support/NamedChild.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using testing::ElementsAre;

// A single-file pack without its audio file: listed under "Others", fails to load.
SoundPack unplayablePack(const std::string& id) {
    // Only the id, the display name and the "single" key-definition type are set. With no audio
    // file behind the pack it can be listed in the picker, but loading it fails.
    SoundPack pack;
    pack.filesystemID = id;
    pack.config.name = id;
    pack.config.keyDefineType = "single";
    return pack;
}

// SetUp loads the bundled sound packs before every test, so names like "Gateron Reds - Revolt" and
// "CherryMX-blue-pbt" exist unless a test replaces the map.
class AudioSettingsViewTest : public testing::Test {
protected:
    void SetUp() override { app.loader.loadAllAvailableSoundPacks(); }

    // Every call builds a new view, so anything the view does when it is constructed (repairing
    // the stored pack, filling the pickers) runs again for each call.
    std::unique_ptr<AudioSettingsView> show() {
        return std::make_unique<AudioSettingsView>(app.components().settingsView().audio);
    }
    // Collects every row's text in order, group headings included, so both the grouping and the
    // indentation can be checked.
    static QStringList entries(QComboBox* picker) {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts.push_back(picker->itemText(i));
        return texts;
    }
    // Selects the row whose item data equals the id and then emits activated by hand, because Qt
    // emits activated only for user interaction and setCurrentIndex alone would not reach the
    // view's handler. A missing id fails the ASSERT, which returns from this helper only.
    void choose(QComboBox* picker, const QString& id) {
        const int index = picker->findData(id);
        ASSERT_GE(index, 0) << id.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

    test::FakeApplication app;
    test::LogCapture log;
};

// A stored id starting with "keyboard-" is stripped when the shorter id exists
// ("keyboard-NovelKeys-cream" becomes "NovelKeys-cream"). An id that names no pack, with or
// without the prefix, falls back to "Alps-clicky", and an id that already exists is kept. The
// picker shows the repaired id.
TEST_F(AudioSettingsViewTest, ShowingTheTabRepairsAStoredPackThatIsGone) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    for (const Case& c : {Case{"keyboard-NovelKeys-cream", "NovelKeys-cream"},
                          Case{"keyboard-Retired", "Alps-clicky"}, Case{"Retired", "Alps-clicky"},
                          Case{"NovelKeys-cream", "NovelKeys-cream"}}) {
        // The trace labels any failure with the stored id of the current case.
        SCOPED_TRACE(c.stored);
        app.settings().setSelectedSoundPackID(c.stored);
        auto view = show();
        EXPECT_EQ(app.settings().selectedSoundPackID(), c.expected);
        EXPECT_EQ(
            test::namedChild<QComboBox>(*view, "soundPack")->currentData().toString().toStdString(),
            c.expected);
    }
    // The repair is a correction of the store, not a choice of the user.
    EXPECT_EQ(app.events->count("sound_pack_selected"), 0);
}

// The pack map is cut down to one Gateron pack and one custom pack. The picker puts a category
// heading above its packs, indented by two spaces, and puts packs with no category under "Others"
// after the named categories.
TEST_F(AudioSettingsViewTest, PickerGroupsPacksByCategoryInOrder) {
    const SoundPack gateron = app.loader.loadedSoundPacks.at("Gateron Reds - Revolt");
    app.loader.loadedSoundPacks = {{"zz-custom", unplayablePack("zz-custom")},
                                   {"Gateron Reds - Revolt", gateron}};
    auto view = show();
    auto* picker = test::namedChild<QComboBox>(*view, "soundPack");
    EXPECT_THAT(entries(picker),
                ElementsAre("Gateron", "  " + QString::fromStdString(gateron.shortDisplayName()),
                            "Others", "  zz-custom"));
    // Group headings cannot be chosen.
    EXPECT_FALSE(picker->model()->flags(picker->model()->index(0, 0)) & Qt::ItemIsEnabled);
}

// With no packs loaded, the picker is never created, so findChild is used here because it can
// return null. A note takes the picker's place, and the stored "Retired" is kept rather than
// repaired as in the test above.
TEST_F(AudioSettingsViewTest, WithoutPacksThePickerGivesWayToANoteAndTheChoiceStays) {
    app.loader.loadedSoundPacks.clear();
    app.settings().setSelectedSoundPackID("Retired");
    auto view = show();
    EXPECT_EQ(view->findChild<QComboBox*>("soundPack"), nullptr);
    EXPECT_EQ(test::namedChild<QLabel>(*view, "noSoundPacks")->text(), "No sound packs available");
    EXPECT_EQ(app.settings().selectedSoundPackID(), "Retired");
}

// Choosing the same pack twice loads it and reports it only once, because the second choice
// changes nothing. The event carries the pack id and the source "settings", and the log names the
// pack by its config name.
TEST_F(AudioSettingsViewTest, ChoosingAPackLoadsAndReportsItOnce) {
    app.settings().setSelectedSoundPackID("Apex-Pro-TKL");
    auto view = show();
    auto* picker = test::namedChild<QComboBox>(*view, "soundPack");
    choose(picker, "CherryMX-blue-pbt");
    choose(picker, "CherryMX-blue-pbt");

    EXPECT_EQ(app.engine().currentSoundPack()->filesystemID, "CherryMX-blue-pbt");
    const auto selections = app.events->named("sound_pack_selected");
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(std::get<std::string>(selections[0].at("sound_pack_id")), "CherryMX-blue-pbt");
    EXPECT_EQ(std::get<std::string>(selections[0].at("source")), "settings");
    EXPECT_TRUE(log.contains("✅ Switched to sound pack: " +
                             app.loader.loadedSoundPacks.at("CherryMX-blue-pbt").config.name));
}

// Choosing a pack with no audio file logs the failure and sends no sound_pack_selected event.
TEST_F(AudioSettingsViewTest, APackThatFailsToLoadIsLoggedAndNotReported) {
    app.loader.loadedSoundPacks.emplace("zz-broken", unplayablePack("zz-broken"));
    auto view = show();
    choose(test::namedChild<QComboBox>(*view, "soundPack"), "zz-broken");
    EXPECT_TRUE(log.contains("❌ Failed to load sound pack: "));
    EXPECT_EQ(app.events->count("sound_pack_selected"), 0);
}

// A settings change made outside the tab runs the tab's handlers. The engine switches pack, the
// event is tagged "settings" and the picker follows. A volume of 0.3 shows "30%" and moves the
// slider to 300, since the slider counts in tenths of a percent.
TEST_F(AudioSettingsViewTest, ChangesFromTheMenuRunTheTabsHandlers) {
    app.settings().setSelectedSoundPackID("Apex-Pro-TKL");
    auto view = show();
    app.settings().setSelectedSoundPackID("CherryMX-blue-pbt"); // as the menu does
    EXPECT_EQ(app.engine().currentSoundPack()->filesystemID, "CherryMX-blue-pbt");
    EXPECT_EQ(std::get<std::string>(app.events->named("sound_pack_selected").at(0).at("source")),
              "settings");
    EXPECT_EQ(test::namedChild<QComboBox>(*view, "soundPack")->currentData().toString(),
              "CherryMX-blue-pbt");

    app.settings().setVolume(0.3);
    EXPECT_EQ(test::namedChild<QLabel>(*view, "volumePercent")->text(), "30%");
    EXPECT_EQ(test::namedChild<QSlider>(*view, "volume")->value(), 300);
    EXPECT_EQ(app.events->count("volume_changed"), 1);
}

// 0.29 * 100 is 28.999999999999996 in double arithmetic, so the truncating label shows "28%". The
// event rounds to 29 and also carries the raw 0.29.
TEST_F(AudioSettingsViewTest, PercentageTruncatesWhileTheEventRounds) {
    app.settings().setVolume(0.6);
    auto view = show();
    app.settings().setVolume(0.29);
    EXPECT_EQ(test::namedChild<QLabel>(*view, "volumePercent")->text(), "28%");
    const auto changes = app.events->named("volume_changed");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(changes[0].at("volume_percent")), 29);
    EXPECT_EQ(std::get<double>(changes[0].at("volume")), 0.29);
}

// Each slider value is percent * 10 and sets the volume to percent / 100. Starting from 60, the
// first move (61) is reported, then 66 and 71, each five points from the last report. The drag
// back down to 67 stays within four points of 71, so nothing more is reported.
TEST_F(AudioSettingsViewTest, DraggingReportsEveryFivePointsFromTheLastReport) {
    app.settings().setVolume(0.6);
    auto view = show();
    auto* slider = test::namedChild<QSlider>(*view, "volume");
    std::vector<std::int64_t> reported;
    for (int percent : {61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 70, 69, 68, 67}) {
        slider->setValue(percent * 10);
        EXPECT_DOUBLE_EQ(app.settings().volume(), percent / 100.0);
    }
    for (const auto& change : app.events->named("volume_changed"))
        reported.push_back(std::get<std::int64_t>(change.at("volume_percent")));
    EXPECT_THAT(reported, ElementsAre(61, 66, 71));
}

// Starting from 0.5, arrow keys step by 0.01 and page keys by 0.1: Right gives 0.51, Up 0.52,
// PageUp 0.62, Left 0.61 and PageDown 0.51. EXPECT_NEAR absorbs the rounding that builds up over
// the steps.
TEST_F(AudioSettingsViewTest, ArrowKeysMoveTheVolumeOnePercentAndPageKeysTen) {
    app.settings().setVolume(0.5);
    auto view = show();
    auto* slider = test::namedChild<QSlider>(*view, "volume");
    struct Case {
        Qt::Key key;
        double volume;
    };
    for (const Case c :
         {Case{Qt::Key_Right, 0.51}, Case{Qt::Key_Up, 0.52}, Case{Qt::Key_PageUp, 0.62},
          Case{Qt::Key_Left, 0.61}, Case{Qt::Key_PageDown, 0.51}}) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        EXPECT_NEAR(app.settings().volume(), c.volume, 1e-9) << c.key;
    }
}

// With German chosen, the "Others" heading becomes "Weitere" and the system-default device row
// becomes "Systemstandard".
TEST_F(AudioSettingsViewTest, CategoryAndDeviceWordsFollowTheInterfaceLanguage) {
    const SoundPack gateron = app.loader.loadedSoundPacks.at("Gateron Reds - Revolt");
    app.loader.loadedSoundPacks = {{"zz-custom", unplayablePack("zz-custom")},
                                   {"Gateron Reds - Revolt", gateron}};
    app.outputDevices.devices = {{11, "Speakers", true}};
    app.settings().setAppLanguage(AppLanguage::german);
    app.settings().setSelectedSoundPackID("Gateron Reds - Revolt");
    auto view = show();
    auto* packs = test::namedChild<QComboBox>(*view, "soundPack");
    EXPECT_THAT(entries(packs),
                ElementsAre("Gateron", "  " + QString::fromStdString(gateron.shortDisplayName()),
                            "Weitere", "  zz-custom"));
    // Closed, the picker names the category too.
    EXPECT_EQ(packs->currentData(Qt::UserRole + 1).toString(),
              "Gateron " + QString::fromStdString(gateron.shortDisplayName()));
    EXPECT_THAT(entries(test::namedChild<QComboBox>(*view, "outputDevice")),
                ElementsAre("Systemstandard", "Speakers"));
}

// Zero gives speaker.fill. Any volume above zero and below 0.33 gives wave.1, including 0.005.
// Volumes from 0.33 up to but not including 0.67 give wave.2, and everything else gives wave.3,
// including the negative -0.2.
TEST_F(AudioSettingsViewTest, VolumeIconLadder) {
    struct Case {
        double volume;
        std::string_view symbol;
    };
    for (const Case c :
         {Case{0.0, "speaker.fill"}, Case{0.005, "speaker.wave.1"}, Case{0.01, "speaker.wave.1"},
          Case{0.329, "speaker.wave.1"}, Case{0.33, "speaker.wave.2"},
          Case{0.669, "speaker.wave.2"}, Case{0.67, "speaker.wave.3"}, Case{1.0, "speaker.wave.3"},
          // Outside the ladder: falls through to its last case.
          Case{-0.2, "speaker.wave.3"}}) {
        EXPECT_EQ(AudioSettingsView::volumeSymbol(c.volume), c.symbol) << c.volume;
    }
}

// Turning the switch on creates the background monitoring timer and turning it off clears it to
// null. The two events report enabled as 1 and then 0.
TEST_F(AudioSettingsViewTest, BackgroundModeSwitchStartsAndStopsTheWatcher) {
    app.settings().setIsBackgroundModeEnabled(false);
    auto view = show();
    auto* toggle = test::namedChild<QCheckBox>(*view, "backgroundMode");
    toggle->click();
    EXPECT_NE(app.background.monitoringTimer, nullptr);
    EXPECT_TRUE(log.contains("✅ Background mode enabled - monitoring started"));
    toggle->click();
    EXPECT_EQ(app.background.monitoringTimer, nullptr);
    EXPECT_TRUE(log.contains("✅ Background mode disabled - monitoring stopped"));
    std::vector<std::int64_t> states;
    for (const auto& change : app.events->named("background_mode_toggle"))
        states.push_back(std::get<std::int64_t>(change.at("enabled")));
    EXPECT_THAT(states, ElementsAre(1, 0));
}

// The same sequence is run for each keystroke switch. The lambdas capture app by reference, so
// they read the stored setting and the engine state at the moment of each check.
TEST_F(AudioSettingsViewTest, StrokeSwitchesStoreApplyAndReport) {
    struct Case {
        const char* name;
        const char* event;
        const char* enabledLine;
        const char* disabledLine;
        std::function<bool()> stored;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"keyReleaseSounds", "key_release_sounds_toggle", "✅ Key release sounds enabled",
         "✅ Key release sounds disabled", [&] { return app.settings().playKeyReleaseSounds(); },
         [&] { return app.engine().playsKeyReleaseSounds(); }},
        {"varyKeystrokes", "vary_keystrokes_toggle", "✅ Varied keystrokes enabled",
         "✅ Varied keystrokes disabled", [&] { return app.settings().varyKeystrokes(); },
         [&] { return app.engine().variesKeystrokes(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view is built for each case. Events pile up across cases but are read by each
        // case's own event name, so the two cases do not mix.
        auto view = show();
        auto* toggle = test::namedChild<QCheckBox>(*view, c.name);
        EXPECT_FALSE(toggle->isChecked()); // off by default
        toggle->click();
        EXPECT_TRUE(c.stored());
        EXPECT_TRUE(c.applied());
        EXPECT_TRUE(log.contains(c.enabledLine));
        toggle->click();
        EXPECT_FALSE(c.stored());
        EXPECT_FALSE(c.applied());
        EXPECT_TRUE(log.contains(c.disabledLine));
        std::vector<std::int64_t> states;
        for (const auto& change : app.events->named(c.event))
            states.push_back(std::get<std::int64_t>(change.at("enabled")));
        EXPECT_THAT(states, ElementsAre(1, 0));
    }
    // A switch follows its setting when it is changed elsewhere.
    auto view = show();
    // The view is not touched here: changing the setting directly is enough to check the box.
    app.settings().setVaryKeystrokes(true);
    EXPECT_TRUE(test::namedChild<QCheckBox>(*view, "varyKeystrokes")->isChecked());
}

// A stored device id "33" that matches no listed device is reset to "System Default" when the tab
// is shown. Choosing "22" twice reports once, and going back to the default reports again, giving
// specific_device then system_default.
TEST_F(AudioSettingsViewTest, DevicesAreListedAndAnUnpluggedChoiceFallsBack) {
    app.outputDevices.devices = {{11, "Speakers", true}, {22, "Headset", true}};
    app.settings().setOutputDevice("33");
    auto view = show();
    EXPECT_EQ(app.settings().outputDevice(), "System Default");
    auto* picker = test::namedChild<QComboBox>(*view, "outputDevice");
    EXPECT_THAT(entries(picker), ElementsAre("System Default", "Speakers", "Headset"));

    choose(picker, "22");
    choose(picker, "22");
    choose(picker, "System Default");
    EXPECT_EQ(app.settings().outputDevice(), "System Default");
    std::vector<std::string> kinds;
    for (const auto& change : app.events->named("output_device_changed"))
        kinds.push_back(std::get<std::string>(change.at("device_type")));
    EXPECT_THAT(kinds, ElementsAre("specific_device", "system_default"));
}

} // namespace
} // namespace tavik
