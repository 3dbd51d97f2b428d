// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "platform/InputAccess.h"
#include "platform/KeyEventSource.h"
#include "platform/NotificationCenter.h"
#include "services/HotkeyGate.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// The global hotkey that switches the typing sound on and off. It listens to key-downs
// and modifier changes through its own subscription, separate from the key capture.
// Normal mode: a key-down that matches the stored hotkey exactly emits hotkeyTriggered,
// at most once per 0.8 seconds. Recording mode: the next named key-down, with the
// modifiers held, becomes the new hotkey text, handed to the recording's completion.
// Escape cancels a recording, and a key that types text (letters, digits, Space, Return,
// Tab, Backspace, Delete) is refused without Control, Option or Command, so that a
// hotkey never fires while the user types; function keys may stand alone.
//
// Hotkey text: "⌃", "⌥", "⇧", "⌘" for the modifiers present, in that order, then the key
// name ("⇧⌘K"). Main thread only, except the gate, which is locked.
class HotkeyManager : public QObject {
    Q_OBJECT

public:
    using StoredHotkeyProvider = std::function<std::optional<std::string>()>;
    using RecordingCompletion = std::function<void(const std::string& hotkey)>;
    // What became of a key-down that did not end the recording with a hotkey.
    enum class RecordingFeedback {
        cancelled,     // Escape: recording ended, the stored hotkey stays
        needsModifier, // a text key without Control, Option or Command: still recording
    };
    using RecordingFeedbackHandler = std::function<void(RecordingFeedback)>;

    // The instance of the application; it reads the stored hotkey from the shared settings.
    static HotkeyManager& shared();

    // `storedHotkey` is read once, here; afterwards the hotkey follows "TypingHotkeyChanged"
    // on `notifications`. Without it there is no stored hotkey.
    HotkeyManager(KeyEventSource& source, InputAccess& access, NotificationCenter& notifications,
                  const StoredHotkeyProvider& storedHotkey = {}, Clock& clock = Clock::system());
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    void startMonitoring();
    void stopMonitoring();

    // `completion` runs once, queued to the main thread, with the recorded text;
    // `feedback`, queued too, hears of a cancel or a refused key. A call while already
    // recording is ignored.
    void startRecording(RecordingCompletion completion, RecordingFeedbackHandler feedback = {});
    void stopRecording();

    static std::string buildHotkeyString(std::uint64_t modifiers, std::string_view key);
    static std::optional<std::string_view> mapKeyCodeToString(std::int64_t keyCode);
    // Whether the key named `name` types or edits text, and so needs Control, Option or
    // Command to be a hotkey: all named keys but F1 to F12 (and Escape, which cancels).
    static bool typesText(std::string_view name);

    // Parses a hotkey text into the gate; a text that is not in the format, or none,
    // leaves no hotkey.
    void updateTypingHotkeyCache(const std::optional<std::string>& hotkey);

    bool isMonitoring() const { return isMonitoring_; }
    bool isRecording() const { return isRecording_; }
    std::uint64_t recordedModifiers() const { return recordedModifiers_; }
    const HotkeyGate& typingHotkeyGate() const { return *typingHotkeyGate_; }

signals:
    void hotkeyTriggered();

private:
    void handleTapEvent(const KeyEvent& event);
    void handleHotkeyEvent(const KeyEvent& event);
    void handleRecordedKey(std::string_view name);
    void sendFeedback(RecordingFeedback feedback, const RecordingFeedbackHandler& handler);
    bool isListeningAllowed();

    KeyEventSource& source_;
    InputAccess& access_;
    NotificationCenter& notifications_;
    Clock& clock_;
    std::unique_ptr<KeyEventSubscription> eventTap_;
    bool isMonitoring_ = false;
    bool isRecording_ = false;
    std::uint64_t recordedModifiers_ = 0;
    RecordingCompletion onHotkeyRecorded_;
    RecordingFeedbackHandler onRecordingFeedback_;
    const std::chrono::duration<double> hotkeyDebounceInterval_{0.8};
    std::optional<Clock::TimePoint> lastHotkeyTriggerTime_;
    std::shared_ptr<HotkeyGate> typingHotkeyGate_;
    std::optional<NotificationCenter::ObserverId> typingHotkeyObserver_;
    // Queued work runs only while this manager exists.
    QObject lifetime_;
};

} // namespace tavik
