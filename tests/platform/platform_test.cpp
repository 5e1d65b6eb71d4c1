#include "platform/folders.h"
#include "platform/host_time.h"
#include "platform/doorbell.h"
#include "platform/fixed_list.h"
#include "platform/try_lock.h"
#include "platform/try_locked.h"
#include "saturate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace qv;

TEST(HostTime, IsMonotonicNanoseconds) {
    const auto a = platform::hostTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto b = platform::hostTime();
    EXPECT_GE(platform::hostDiff(b, a), 15'000'000);
    EXPECT_LT(platform::hostDiff(b, a), 5'000'000'000);
    EXPECT_LT(platform::hostDiff(a, b), 0);
    EXPECT_EQ(platform::hostDiff(0, std::numeric_limits<std::uint64_t>::max()), -INT64_MAX);
    EXPECT_EQ(platform::hostDiff(std::numeric_limits<std::uint64_t>::max(), 0), INT64_MAX);
}

TEST(TryLock, NeverWaitsAndExcludes) {
    platform::TryLock l;
    ASSERT_TRUE(l.try_lock());
    bool other = true;
    std::thread t([&] { other = l.try_lock(); });
    t.join();
    EXPECT_FALSE(other);
    l.unlock();
    EXPECT_TRUE(l.try_lock());
    l.unlock();

    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; ++i) {
            l.lock();
            ++counter;
            l.unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
}

// A guard holds the lock exactly for its scope, however the scope is left;
// a try that finds it busy gives an empty guard on another thread.
TEST(TryLocked, GuardHoldsTheLockForItsScope) {
    platform::TryLocked<int> v;
    auto busyElsewhere = [&] {
        bool got = true;
        std::thread([&] { got = static_cast<bool>(v.tryLock()); }).join();
        return !got;
    };
    {
        auto g = v.tryLock();
        ASSERT_TRUE(g);
        *g = 5;
        EXPECT_TRUE(busyElsewhere());
    }
    EXPECT_FALSE(busyElsewhere());
    auto bump = [&](bool leaveEarly) {
        auto g = v.lock();
        if (leaveEarly) return;
        ++*g;
    };
    bump(true);
    bump(false);
    EXPECT_FALSE(busyElsewhere());
    EXPECT_EQ(*v.lock(), 6);
    {
        auto g = v.lock();
        EXPECT_TRUE(busyElsewhere());
    }

    // Waiting and trying sides together: every increment that got the lock counts.
    long tried = 0;
    std::thread trier([&] {
        for (int i = 0; i < 100000; ++i)
            if (auto g = v.tryLock()) {
                ++*g;
                ++tried;
            }
    });
    for (int i = 0; i < 100000; ++i) ++*v.lock();
    trier.join();
    EXPECT_EQ(*v.lock(), 6 + 100000 + tried);
}

TEST(FixedList, RefusesWhatDoesNotFitAndCopiesWhatItHolds) {
    platform::FixedList<int, 4> a;
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(a.push(1));
    const int more[] = {2, 3, 4, 5, 6};
    EXPECT_EQ(a.append(more, 5), 3);
    EXPECT_FALSE(a.push(7));
    EXPECT_EQ(a.append(more, 1), 0);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3, 4}));

    platform::FixedList<int, 4> b;
    EXPECT_TRUE(b.push(9));
    b = a;
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(std::vector<int>(b.begin(), b.end()), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(a.append(more, 2), 2);
    b = a;  // shrinks: nothing of the longer list shows through
    EXPECT_EQ(std::vector<int>(b.begin(), b.end()), (std::vector<int>{2, 3}));

    platform::TryLocked<platform::FixedList<int, 4>> shared;
    platform::FixedList<int, 4> scratch;
    (void)shared.lock()->append(more, 3);
    EXPECT_EQ(platform::takeAll(shared, scratch), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(shared.lock()->empty());
    EXPECT_TRUE(platform::takeAll(shared, scratch).empty());
}

// A producer publishes a count and rings after every step; the consumer sleeps
// whenever it has seen no progress since its last look. A ring that was lost
// (or folded into one whose data the consumer never saw) leaves the consumer
// asleep short of the last value.
TEST(Doorbell, NoRingIsLost) {
    constexpr std::int64_t last = 200000;
    struct Shared {
        platform::Doorbell bell;
        platform::TryLocked<std::int64_t> count;
        std::atomic<std::int64_t> sleeps{0};
        std::promise<void> ended;
    };
    auto sh = std::make_shared<Shared>();
    sh->bell.ring();
    sh->bell.wait();  // rung before the wait: returns at once

    std::future<void> ended = sh->ended.get_future();
    std::thread consumer([sh] {
        std::int64_t seen = 0;
        while (seen < last) {
            const std::int64_t now = *sh->count.lock();
            if (now == seen) {
                sh->bell.wait();
                sh->sleeps.fetch_add(1, std::memory_order_relaxed);
            }
            seen = now;
        }
        sh->ended.set_value();
    });
    for (std::int64_t i = 1; i <= last; ++i) {
        *sh->count.lock() = i;
        sh->bell.ring();
        if (i % 64 == 0) std::this_thread::yield();
    }
    // Only a guard against hanging the run: the consumer needs far less. One
    // that sleeps on is left behind with its share of the state.
    if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        consumer.detach();
        FAIL() << "the consumer slept through the last ring";
    }
    consumer.join();
    EXPECT_GT(sh->sleeps.load(), 0);
}

TEST(Saturate, OutsideValuesClampInsteadOfUndefined) {
    struct Case { double in; std::int64_t want; };
    const Case cases[] = {
        {0.0, 0}, {-3.9, -3}, {3.9, 3}, {std::nan(""), 0},
        {1e300, INT64_MAX}, {-1e300, INT64_MIN},
        {std::numeric_limits<double>::infinity(), INT64_MAX},
        {-std::numeric_limits<double>::infinity(), INT64_MIN},
        {9223372036854775808.0, INT64_MAX}, {-9223372036854775808.0, INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(saturateInt64(c.in), c.want) << c.in;
    EXPECT_EQ(saturateInt(1e12), std::numeric_limits<int>::max());
    EXPECT_EQ(saturateInt(-1e12), std::numeric_limits<int>::min());
    EXPECT_EQ(saturateCast<std::uint16_t>(-5.0), 0);
    EXPECT_EQ(saturateCast<std::uint16_t>(70000.0), 65535);
}

TEST(Folders, UserDirsDocumentsLine) {
    struct Case { const char* text; std::optional<std::string> want; };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/No\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=relative\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", std::nullopt},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::documentsFromUserDirs(c.text, "/home/u"), c.want) << c.text;
}
