#include "Platform/Signal.hpp"

#include <gmock/gmock.h>

#include <memory>
#include <string>

using namespace tarvo;
using testing::ElementsAre;

TEST(Signal, CallsConnectedSlotsInOrderUntilDisconnected) {
    Signal<int, const std::string&> signal;
    std::vector<std::string> calls;
    auto first =
        signal.connect([&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
    signal.connect([&](int n, const std::string& s) { calls.push_back("b" + std::to_string(n) + s); });
    signal.emit(1, "x");
    signal.disconnect(first);
    first.disconnect(); // twice is harmless
    signal.emit(2, "y");
    EXPECT_THAT(calls, ElementsAre("a1x", "b1x", "b2y"));
    EXPECT_EQ(signal.slotCount(), 1u);
}

TEST(Signal, StaysSoundWhenSlotsChangeTheSignalDuringEmit) {
    auto signal = std::make_unique<Signal<>>();
    std::vector<std::string> calls;
    Connection second, self;
    self = signal->connect([&] {
        calls.push_back("self");
        self.disconnect();   // itself
        second.disconnect(); // one not yet called
        signal->connect([&] { calls.push_back("added"); });
    });
    second = signal->connect([&] { calls.push_back("second"); });
    signal->connect([&] { calls.push_back("third"); });
    signal->emit();
    EXPECT_THAT(calls, ElementsAre("self", "third"));
    calls.clear();
    signal->emit();
    EXPECT_THAT(calls, ElementsAre("third", "added"));

    // A slot may even destroy the signal; a handle outliving it is harmless.
    Connection last = signal->connect([&] { signal.reset(); });
    signal->emit();
    EXPECT_EQ(signal, nullptr);
    last.disconnect();
}

TEST(Signal, ScopedConnectionDisconnectsWhenItGoes) {
    Signal<> signal;
    int calls = 0;
    {
        ScopedConnection scoped = signal.connect([&] { ++calls; });
        signal.emit();
    }
    signal.emit();
    EXPECT_EQ(calls, 1);
}

TEST(Observable, NotifiesOnlyWhenTheValueChanges) {
    Observable<std::string> state("idle");
    std::vector<std::string> seen;
    int otherCalls = 0;
    state.changed.connect([&](const std::string& value) { seen.push_back(value); });
    state.changed.connect([&](const std::string&) { ++otherCalls; });

    EXPECT_FALSE(state.set("idle"));
    EXPECT_TRUE(state.set("exporting"));
    EXPECT_FALSE(state.set("exporting"));
    EXPECT_TRUE(state.set("idle"));
    EXPECT_THAT(seen, ElementsAre("exporting", "idle"));
    EXPECT_EQ(otherCalls, 2);
    EXPECT_EQ(state.get(), "idle");
}
