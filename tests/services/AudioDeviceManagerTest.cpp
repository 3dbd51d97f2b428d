// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/AudioDeviceManager.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>

namespace tavik {
namespace {

using test::LogCapture;
using testing::ElementsAre;

// Listed first in every result, even when the device list cannot be read.
const AudioDevice systemDefault{"System Default", "System Default", true};

// The manager gets its list from the function passed in; the entry marked false and names
// containing "CADefaultDeviceAggregate" or "Aggregate" with a capital A are left out, while
// "aggregate lower case" is kept.
TEST(AudioDeviceManagerTest, ListsTheSystemDefaultFirstThenUsableOutputs) {
    LogCapture log;
    const AudioDeviceManager manager([] {
        OutputDeviceList list;
        list.reachable = list.listed = true;
        list.devices = {{101, "Speakers", true},
                        {202, "Headphones", true},
                        {303, "Line In", false},
                        {404, "CADefaultDeviceAggregate", true},
                        {505, "My Aggregate Device", true},
                        {606, "aggregate lower case", true}};
        // Marks Headphones as the default device in the result; Speakers is listed but not marked.
        list.defaultDevice = 202;
        return list;
    });
    EXPECT_THAT(manager.getAvailableDevices(),
                ElementsAre(systemDefault, AudioDevice{"101", "Speakers", false},
                            AudioDevice{"202", "Headphones", true},
                            AudioDevice{"606", "aggregate lower case", false}));
    // The count of 4 includes the System Default entry.
    EXPECT_THAT(log.lines(), ElementsAre("✅ Found 4 audio output devices"));
}

TEST(AudioDeviceManagerTest, OffersOnlyTheSystemDefaultWhenTheListIsUnreadable) {
    struct Case {
        bool reachable, listed;
        const char* line;
    };
    // Unreachable or unlisted, the manager ignores the devices it was given and logs the line for
    // that failure.
    for (const auto& c : {Case{false, false, "⚠️ Failed to get audio devices"},
                          Case{true, false, "⚠️ Failed to get audio device IDs"}}) {
        LogCapture log;
        const AudioDeviceManager manager([&] {
            OutputDeviceList list;
            list.reachable = c.reachable;
            list.listed = c.listed;
            list.devices = {{101, "Speakers", true}};
            return list;
        });
        EXPECT_THAT(manager.getAvailableDevices(), ElementsAre(systemDefault));
        EXPECT_THAT(log.lines(), ElementsAre(c.line));
    }
}

} // namespace
} // namespace tavik
