// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/HotkeyManager.h"

#include "platform/Log.h"
#include "platform/NotificationNames.h"
#include "platform/SystemKeyEventSource.h"
#include "services/AppSettings.h"

#include <QMetaObject>
#include <array>

namespace tavik {
namespace {
constexpr std::uint64_t kHotkeyEvents =
    eventMaskBit(KeyEventType::keyDown) | eventMaskBit(KeyEventType::flagsChanged);
constexpr std::int64_t kHighestNamedCode = 122;
constexpr std::string_view kEscapeName = "⎋";
constexpr std::uint64_t kNonTypingModifiers =
    ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;

struct KeyName {
    std::int64_t keyCode;
    std::string_view name;
};
// Letters, digits, Return, Tab, Space, Delete, Escape, F1 to F12 and Forward Delete;
// every other key has no name and cannot be part of a hotkey.
constexpr std::array<KeyName, 54> kKeyNames = {{
    {0, "A"},     {1, "S"},   {2, "D"},    {3, "F"},      {4, "H"},    {5, "G"},     {6, "Z"},
    {7, "X"},     {8, "C"},   {9, "V"},    {11, "B"},     {12, "Q"},   {13, "W"},    {14, "E"},
    {15, "R"},    {16, "Y"},  {17, "T"},   {18, "1"},     {19, "2"},   {20, "3"},    {21, "4"},
    {22, "6"},    {23, "5"},  {25, "9"},   {26, "7"},     {28, "8"},   {29, "0"},    {31, "O"},
    {32, "U"},    {34, "I"},  {35, "P"},   {36, "↩"},     {37, "L"},   {38, "J"},    {40, "K"},
    {45, "N"},    {46, "M"},  {48, "⇥"},   {49, "Space"}, {51, "⌫"},   {53, "⎋"},    {96, "F5"},
    {97, "F6"},   {98, "F7"}, {99, "F3"},  {100, "F8"},   {101, "F9"}, {103, "F11"}, {109, "F10"},
    {111, "F12"}, {117, "⌦"}, {118, "F4"}, {120, "F2"},   {122, "F1"},
}};

// The 16 modifier sets in the order of a 4-bit counter: bit 0 Control, bit 1 Option,
// bit 2 Shift, bit 3 Command.
std::uint64_t modifierSet(int counter) {
    std::uint64_t flags = 0;
    if (counter & 1)
        flags |= ModifierFlag::control;
    if (counter & 2)
        flags |= ModifierFlag::option;
    if (counter & 4)
        flags |= ModifierFlag::shift;
    if (counter & 8)
        flags |= ModifierFlag::command;
    return flags;
}
} // namespace

HotkeyManager& HotkeyManager::shared() {
    static HotkeyManager manager(SystemKeyEventSource::shared(), SystemKeyEventSource::shared(),
                                 NotificationCenter::shared(),
                                 [] { return AppSettings::shared().globalHotkey(); });
    return manager;
}

HotkeyManager::HotkeyManager(KeyEventSource& source, InputAccess& access,
                             NotificationCenter& notifications,
                             const StoredHotkeyProvider& storedHotkey, Clock& clock)
    : source_(source), access_(access), notifications_(notifications), clock_(clock),
      typingHotkeyGate_(std::make_shared<HotkeyGate>()) {
    updateTypingHotkeyCache(storedHotkey ? storedHotkey() : std::nullopt);
    typingHotkeyObserver_ = notifications_.addObserver(
        NotificationName::typingHotkeyChanged,
        [this](const TypingHotkeyChange& change) { updateTypingHotkeyCache(change.hotkey); },
        &lifetime_);
}

HotkeyManager::~HotkeyManager() {
    if (typingHotkeyObserver_)
        notifications_.removeObserver(*typingHotkeyObserver_);
}

std::string HotkeyManager::buildHotkeyString(std::uint64_t modifiers, std::string_view key) {
    std::string text;
    if (modifiers & ModifierFlag::control)
        text += "⌃";
    if (modifiers & ModifierFlag::option)
        text += "⌥";
    if (modifiers & ModifierFlag::shift)
        text += "⇧";
    if (modifiers & ModifierFlag::command)
        text += "⌘";
    text += key;
    return text;
}

std::optional<std::string_view> HotkeyManager::mapKeyCodeToString(std::int64_t keyCode) {
    if (keyCode < 0 || keyCode > kHighestNamedCode)
        return std::nullopt;
    for (const auto& entry : kKeyNames) {
        if (entry.keyCode == keyCode)
            return entry.name;
    }
    return std::nullopt;
}

void HotkeyManager::updateTypingHotkeyCache(const std::optional<std::string>& hotkey) {
    std::optional<std::int64_t> position;
    std::uint64_t modifiers = 0;
    if (hotkey) {
        // Names are distinct and the prefix has a fixed order, so a valid text matches
        // exactly one pair; anything else matches none.
        for (std::int64_t code = 0; code <= 127 && !position; ++code) {
            const auto name = mapKeyCodeToString(code);
            if (!name)
                continue;
            for (int counter = 0; counter < 16; ++counter) {
                if (buildHotkeyString(modifierSet(counter), *name) == *hotkey) {
                    position = code;
                    modifiers = modifierSet(counter);
                    break;
                }
            }
        }
    }
    typingHotkeyGate_->store(position, modifiers);
}

void HotkeyManager::startMonitoring() {
    if (isMonitoring_)
        return;
    if (!isInputAccessGranted(access_, true)) {
        logLine("⚠️ Hotkey monitoring requires Input Monitoring permission");
        return;
    }
    eventTap_ =
        source_.subscribe(kHotkeyEvents, [this](const KeyEvent& event) { handleTapEvent(event); });
    if (!eventTap_) {
        logLine("❌ Failed to create hotkey event tap (permission may not be fully active yet)");
        return;
    }
    isMonitoring_ = true;
    logLine("✅ Hotkey monitoring started (listen-only mode)");
}

void HotkeyManager::stopMonitoring() {
    if (!isMonitoring_)
        return;
    eventTap_->cancel();
    eventTap_.reset();
    isMonitoring_ = false;
    logLine("🛑 Hotkey monitoring stopped");
}

bool HotkeyManager::isListeningAllowed() {
    return isInputAccessGranted(access_, false);
}

void HotkeyManager::handleTapEvent(const KeyEvent& event) {
    if (isListeningAllowed()) {
        handleHotkeyEvent(event);
        return;
    }
    logLine("🚨 Hotkey: Permission revoked during callback - stopping monitor");
    QMetaObject::invokeMethod(
        &lifetime_, [this] { stopMonitoring(); }, Qt::QueuedConnection);
}

void HotkeyManager::handleHotkeyEvent(const KeyEvent& event) {
    if (event.type == KeyEventType::flagsChanged) {
        if (isRecording_)
            recordedModifiers_ = event.flags;
        return;
    }
    if (event.type != KeyEventType::keyDown || event.isAutoRepeat)
        return;
    const auto name = mapKeyCodeToString(event.keyCode);
    if (!name)
        return;

    if (isRecording_) {
        handleRecordedKey(*name);
        return;
    }

    const auto configuration = typingHotkeyGate_->read();
    if (!configuration.configuredPosition || *configuration.configuredPosition != event.keyCode ||
        (event.flags & ModifierFlag::all) != configuration.configuredModifiers)
        return;
    const auto now = clock_.now();
    if (lastHotkeyTriggerTime_ && now - *lastHotkeyTriggerTime_ < hotkeyDebounceInterval_)
        return;
    lastHotkeyTriggerTime_ = now;
    // The text is built only here, for the log: other key-downs cost no string.
    logLine("⌨️ Hotkey triggered: " + buildHotkeyString(event.flags, *name));
    emit hotkeyTriggered();
}

void HotkeyManager::handleRecordedKey(std::string_view name) {
    if (name == kEscapeName) {
        logLine("🛑 Hotkey recording cancelled with Escape");
        const auto feedback = onRecordingFeedback_;
        stopRecording();
        sendFeedback(RecordingFeedback::cancelled, feedback);
        return;
    }
    if (typesText(name) && !(recordedModifiers_ & kNonTypingModifiers)) {
        logLine(
            "⚠️ A hotkey with a key that types text needs Ctrl, Alt or Super; still recording");
        sendFeedback(RecordingFeedback::needsModifier, onRecordingFeedback_);
        return;
    }
    const std::string hotkey = buildHotkeyString(recordedModifiers_, name);
    logLine("🎹 Recorded hotkey: " + hotkey);
    auto completion = onHotkeyRecorded_;
    stopRecording();
    QMetaObject::invokeMethod(
        &lifetime_,
        [completion, hotkey] {
            if (completion)
                completion(hotkey);
        },
        Qt::QueuedConnection);
}

void HotkeyManager::sendFeedback(RecordingFeedback feedback,
                                 const RecordingFeedbackHandler& handler) {
    if (!handler)
        return;
    QMetaObject::invokeMethod(
        &lifetime_, [handler, feedback] { handler(feedback); }, Qt::QueuedConnection);
}

bool HotkeyManager::typesText(std::string_view name) {
    const bool functionKey =
        name.size() > 1 && name.front() == 'F' && name[1] >= '1' && name[1] <= '9';
    return !functionKey && name != kEscapeName;
}

void HotkeyManager::startRecording(RecordingCompletion completion,
                                   RecordingFeedbackHandler feedback) {
    if (isRecording_)
        return;
    isRecording_ = true;
    recordedModifiers_ = 0;
    onHotkeyRecorded_ = std::move(completion);
    onRecordingFeedback_ = std::move(feedback);
    logLine("🎙️ Started hotkey recording");
    if (!isMonitoring_)
        startMonitoring();
}

void HotkeyManager::stopRecording() {
    if (!isRecording_)
        return;
    isRecording_ = false;
    onHotkeyRecorded_ = nullptr;
    onRecordingFeedback_ = nullptr;
    logLine("🛑 Stopped hotkey recording");
}

} // namespace tavik
