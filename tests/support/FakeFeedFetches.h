// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/UpdateChecker.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <vector>

namespace tavik::test {

// Fetches that the test answers.
class FakeFetches {
public:
    class Fetch final : public ReleaseFeedFetch {
    public:
        explicit Fetch(FakeFetches& owner) : owner_(owner) {}
        void start(Completion completion) override {
            ++owner_.started;
            owner_.pending = std::move(completion);
        }

    private:
        FakeFetches& owner_;
    };

    std::function<std::unique_ptr<ReleaseFeedFetch>()> factory() {
        return [this] { return std::make_unique<Fetch>(*this); };
    }
    // Completes the running fetch, as the request does, and lets the hand-over to the
    // main thread run.
    void complete(ReleaseFeedFetch::Result result) {
        ASSERT_TRUE(pending) << "no fetch is running";
        auto completion = std::move(pending);
        pending = nullptr;
        completion(std::move(result));
        QCoreApplication::processEvents();
    }

    int started = 0;
    ReleaseFeedFetch::Completion pending;
};

} // namespace tavik::test
