// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/PulseSinks.h"

#include <gmock/gmock.h>

namespace tavik {
namespace {

TEST(PulseSinksTest, DeviceNumbersAreStableHashesThatAreNeverZero) {
    EXPECT_EQ(sinkDeviceNumber("tavik_null"), sinkDeviceNumber(std::string("tavik_null")));
    EXPECT_NE(sinkDeviceNumber("tavik_null"), sinkDeviceNumber("tavik_null2"));
    EXPECT_EQ(sinkDeviceNumber(""), 2166136261u); // FNV-1a offset basis: fixed across runs
    for (const char* name : {"", "a", "alsa_output.pci-0000_00_1f.3.analog-stereo"})
        EXPECT_NE(sinkDeviceNumber(name), 0u);
}

TEST(PulseSinksTest, SnapshotBecomesADeviceList) {
    PulseSinkSnapshot snapshot;
    snapshot.connected = snapshot.listed = true;
    snapshot.sinks = {{"one", "First", 48000, 2}, {"two", "Second", 44100, 0}};
    snapshot.defaultSinkName = "two";
    EXPECT_EQ(snapshot.defaultSink(), &snapshot.sinks[1]);
    EXPECT_EQ(snapshot.findByNumber(sinkDeviceNumber("one")), &snapshot.sinks[0]);
    EXPECT_EQ(snapshot.findByNumber(1234), nullptr);

    const OutputDeviceList list = snapshot.toOutputDeviceList();
    EXPECT_TRUE(list.reachable && list.listed);
    EXPECT_THAT(list.devices,
                testing::ElementsAre(OutputDevice{sinkDeviceNumber("one"), "First", true},
                                     OutputDevice{sinkDeviceNumber("two"), "Second", false}));
    EXPECT_EQ(list.defaultDevice, sinkDeviceNumber("two"));
}

TEST(PulseSinksTest, AnUnreachableServerIsReportedWithAReason) {
    const auto snapshot = queryPulseSinks("unix:/nonexistent/tavik/native");
    EXPECT_FALSE(snapshot.connected);
    EXPECT_FALSE(snapshot.listed);
    EXPECT_FALSE(snapshot.error.empty());
    EXPECT_FALSE(snapshot.toOutputDeviceList().reachable);
}

} // namespace
} // namespace tavik
