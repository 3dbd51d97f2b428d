// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyEventTranslator.h"

#include "platform/EvdevKeyCodeTable.h"

#include <algorithm>

namespace tavik {

KeyEventTranslator::KeyEventTranslator() {
    // Room for every key of a few keyboards at once: a key press never allocates.
    heldKeys_.reserve(128);
}

bool KeyEventTranslator::isHeld(int device, int evdevCode) const {
    return std::any_of(heldKeys_.begin(), heldKeys_.end(), [&](const HeldKey& key) {
        return key.device == device && key.evdevCode == evdevCode;
    });
}

std::optional<KeyEvent> KeyEventTranslator::translate(int device, int evdevCode, int value) {
    const auto macKeyCode = EvdevKeyCodeTable::macKeyCodeForEvdevCode(evdevCode);
    if (!macKeyCode)
        return std::nullopt;
    const KeyKind kind = EvdevKeyCodeTable::kindOfMacKeyCode(*macKeyCode);
    const auto held = std::find_if(heldKeys_.begin(), heldKeys_.end(), [&](const HeldKey& key) {
        return key.device == device && key.evdevCode == evdevCode;
    });
    const bool wasHeld = held != heldKeys_.end();

    if (value == release) {
        if (!wasHeld)
            return std::nullopt;
        heldKeys_.erase(held);
        if (kind == KeyKind::regular)
            return KeyEvent{KeyEventType::keyUp, *macKeyCode, modifierFlags_, false};
        recomputeModifierFlags();
        return KeyEvent{KeyEventType::flagsChanged, *macKeyCode, modifierFlags_, false};
    }

    // A press of a key already down is the keyboard repeating it. Modifier and lock
    // keys do not repeat: their state did not change.
    const bool isRepeat = value == autoRepeat || wasHeld;
    if (isRepeat && kind != KeyKind::regular)
        return std::nullopt;
    if (!wasHeld)
        heldKeys_.push_back({device, evdevCode, *macKeyCode});
    if (kind == KeyKind::regular)
        return KeyEvent{KeyEventType::keyDown, *macKeyCode, modifierFlags_, isRepeat};
    recomputeModifierFlags();
    return KeyEvent{KeyEventType::flagsChanged, *macKeyCode, modifierFlags_, false};
}

void KeyEventTranslator::seedHeldKey(int device, int evdevCode) {
    const auto macKeyCode = EvdevKeyCodeTable::macKeyCodeForEvdevCode(evdevCode);
    if (!macKeyCode || isHeld(device, evdevCode))
        return;
    heldKeys_.push_back({device, evdevCode, *macKeyCode});
    recomputeModifierFlags();
}

void KeyEventTranslator::forgetDevice(int device,
                                      const std::function<void(const KeyEvent&)>& emit) {
    std::vector<int> codes;
    for (const auto& key : heldKeys_) {
        if (key.device == device)
            codes.push_back(key.evdevCode);
    }
    for (int code : codes) {
        if (auto event = translate(device, code, release))
            emit(*event);
    }
}

void KeyEventTranslator::reset() {
    heldKeys_.clear();
    modifierFlags_ = 0;
}

void KeyEventTranslator::recomputeModifierFlags() {
    modifierFlags_ = 0;
    for (const auto& key : heldKeys_)
        modifierFlags_ |= EvdevKeyCodeTable::modifierFlagOfMacKeyCode(key.macKeyCode);
}

} // namespace tavik
