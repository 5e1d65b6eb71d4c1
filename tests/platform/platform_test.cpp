#include "platform/folders.h"
#include "platform/host_time.h"
#include "platform/try_lock.h"
#include "saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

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
