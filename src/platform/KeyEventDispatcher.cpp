// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyEventDispatcher.h"

#include <algorithm>

namespace tavik {

struct KeyEventDispatcher::Entry {
    std::uint64_t eventMask;
    KeyEventSource::Handler handler;
    bool cancelled = false;
};

struct KeyEventDispatcher::State {
    std::function<bool()> backendEnabled;
    std::vector<std::shared_ptr<Entry>> entries;
    int dispatchDepth = 0;
    KeyEventDispatcher* owner = nullptr;

    void removeCancelled() {
        if (dispatchDepth == 0)
            std::erase_if(entries, [](const auto& entry) { return entry->cancelled; });
    }
    bool hasLiveEntries() const {
        return std::any_of(entries.begin(), entries.end(),
                           [](const auto& entry) { return !entry->cancelled; });
    }
};

class KeyEventDispatcher::Subscription : public KeyEventSubscription {
public:
    Subscription(std::weak_ptr<State> state, std::shared_ptr<Entry> entry)
        : state_(std::move(state)), entry_(std::move(entry)) {}
    ~Subscription() override { cancel(); }

    bool isEnabled() const override {
        const auto state = state_.lock();
        return state && !entry_->cancelled && state->backendEnabled();
    }

    void cancel() override {
        if (entry_->cancelled)
            return;
        entry_->cancelled = true;
        const auto state = state_.lock();
        if (!state)
            return;
        state->removeCancelled();
        if (!state->hasLiveEntries() && state->owner && state->owner->onEmpty)
            state->owner->onEmpty();
    }

private:
    std::weak_ptr<State> state_;
    std::shared_ptr<Entry> entry_;
};

KeyEventDispatcher::KeyEventDispatcher(std::function<bool()> backendEnabled)
    : state_(std::make_shared<State>()) {
    state_->backendEnabled = std::move(backendEnabled);
    state_->owner = this;
    state_->entries.reserve(4);
}

KeyEventDispatcher::~KeyEventDispatcher() {
    // Subscriptions that outlive the backend report themselves disabled.
    state_->owner = nullptr;
}

std::unique_ptr<KeyEventSubscription> KeyEventDispatcher::add(std::uint64_t eventMask,
                                                              KeyEventSource::Handler handler) {
    auto entry = std::make_shared<Entry>(Entry{eventMask, std::move(handler)});
    state_->entries.push_back(entry);
    return std::make_unique<Subscription>(state_, std::move(entry));
}

void KeyEventDispatcher::dispatch(const KeyEvent& event) {
    const auto state = state_; // a handler may destroy the backend
    const std::uint64_t bit = eventMaskBit(event.type);
    const std::size_t count = state->entries.size();
    ++state->dispatchDepth;
    for (std::size_t i = 0; i < count; ++i) {
        Entry& entry = *state->entries[i];
        if (!entry.cancelled && (entry.eventMask & bit) != 0)
            entry.handler(event);
    }
    --state->dispatchDepth;
    state->removeCancelled();
}

bool KeyEventDispatcher::isEmpty() const {
    return !state_->hasLiveEntries();
}

} // namespace tavik
