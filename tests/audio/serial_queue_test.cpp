/*
 * Checks that a serial queue runs its tasks in posting order on one named thread, that sync
 * returns only after earlier posts have run, and that stop drains the queue before later work is
 * dropped.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_queue.h"

namespace qv::platform {
namespace {

TEST(SerialQueue, RunsTasksInOrderOnItsNamedThread) {
    std::vector<int> order;
    std::string name;
    {
        SerialQueue q("quorvadel.test.queue");
        for (int i = 0; i < 100; ++i) q.post([&order, i] { order.push_back(i); });
        q.sync([&] {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            name = buf;
        });
        EXPECT_EQ(order.size(), 100u);
        // A sync from the queue's own thread runs at once instead of waiting for itself.
        bool inner = false;
        q.sync([&] { q.sync([&] { inner = true; }); });
        EXPECT_TRUE(inner);
    }
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    // Linux thread names hold 15 characters plus the terminator, so the 20-character queue name is
    // cut after its second dot.
    EXPECT_EQ(name, "quorvadel.test.");
}

TEST(SerialQueue, StopFinishesWhatWasPostedAndIgnoresLaterPosts) {
    std::atomic<int> ran{0};
    SerialQueue q("q");
    for (int i = 0; i < 10; ++i) {
        q.post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ran.fetch_add(1);
        });
    }
    // Joined before stop, so this post from a second thread is already queued; adding 0 keeps the
    // expected total at 10.
    std::thread poster([&] { q.post([&] { ran.fetch_add(0); }); });
    poster.join();
    q.stop();
    EXPECT_EQ(ran.load(), 10);
    q.post([&] { ran.fetch_add(100); });
    q.sync([&] { ran.fetch_add(100); });  // returns without running
    EXPECT_EQ(ran.load(), 10);
}

} // namespace
} // namespace qv::platform
