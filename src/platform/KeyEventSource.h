// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tavik {

// Key events in the macOS event model, whatever the backend that captured them: the
// macOS event type, the macOS virtual key code and the macOS modifier flag bits.
enum class KeyEventType : int { keyDown = 10, keyUp = 11, flagsChanged = 12 };

namespace ModifierFlag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;   // Alt
inline constexpr std::uint64_t command = 0x100000; // Super / Meta
inline constexpr std::uint64_t all = shift | control | option | command;
} // namespace ModifierFlag

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    std::int64_t keyCode = 0;  // macOS virtual key code
    std::uint64_t flags = 0;   // ModifierFlag bits of the modifier keys held after the event
    bool isAutoRepeat = false; // a key-down the keyboard repeats while the key stays down
};

// Bit of an event type in a subscription's event mask (bit 10 is key-down, ...).
constexpr std::uint64_t eventMaskBit(KeyEventType type) {
    return std::uint64_t{1} << static_cast<int>(type);
}

// One subscriber's stream of key events. Destroying it cancels it.
class KeyEventSubscription {
public:
    virtual ~KeyEventSubscription() = default;
    // False once cancelled or when the backend has lost its means of capture.
    virtual bool isEnabled() const = 0;
    // Stops delivery; safe to call twice, also from inside the handler.
    virtual void cancel() = 0;
};

// Listens to every key event of the logged-in user without altering, delaying or
// swallowing any. Modifier keys and Caps Lock arrive as flags-changed events.
// Everything here, handlers included, runs on the main thread.
class KeyEventSource {
public:
    using Handler = std::function<void(const KeyEvent&)>;

    virtual ~KeyEventSource() = default;

    // Delivers the events whose type bit is set in `eventMask` to `handler` until the
    // subscription is cancelled. Returns none when no capture can be started. Each
    // subscriber gets its own subscription.
    virtual std::unique_ptr<KeyEventSubscription> subscribe(std::uint64_t eventMask,
                                                            Handler handler) = 0;
};

} // namespace tavik
