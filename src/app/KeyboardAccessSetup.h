// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppComponents.h"
#include "platform/KeyboardAccessHelper.h"

#include <QString>
#include <functional>
#include <memory>

namespace tavik {

// "Allow keyboard access" and "Remove keyboard access": says what the access grants,
// then has the keyboard access helper make the change as root, which asks for an
// administrator's password. Without pkexec, or when the password is refused, nothing is
// changed and a message gives the manual steps. The key capture notices the access on its
// own (the onboarding's poll, the monitor's permission timer). Main thread only.
class KeyboardAccessSetup {
public:
    explicit KeyboardAccessSetup(const AppComponents& components);

    // Runs after the helper has made a change, so that the menu can follow.
    std::function<void()> onChanged;

    // Whether this application can offer the change at all (it has a helper to run).
    bool isOffered() const { return c_.keyboardAccess != nullptr; }
    // Whether the rule is in place, so that "Remove keyboard access" makes sense.
    bool canRemove() const;

    void allow();
    void remove();

private:
    void run(KeyboardAccessHelper::Change change);
    void report(KeyboardAccessHelper::Change change, KeyboardAccessHelper::Outcome outcome);
    QString manualSteps(KeyboardAccessHelper::Change change) const;
    QString text(const char* key) const;

    const AppComponents& c_;
    // Expires with this object: a helper run that ends later reports to nobody.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace tavik
