// A helper thread does its work whatever processors the program may use, is waited for when it
// goes, and once running may be placed on any processor its starter could use.
#include <gtest/gtest.h>

#include "threads/HelperThread.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

#ifdef __linux__
// The calling thread limited to some of the processors it may use, for the scope.
class Affinity {
  public:
    explicit Affinity(const cpu_set_t &set)
    {
        sched_getaffinity(0, sizeof saved_, &saved_);
        ok_ = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~Affinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool ok() const { return ok_; }

  private:
    cpu_set_t saved_{};
    bool ok_ = false;
};

cpu_set_t current()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
}
#endif

} // namespace

TEST(HelperThread, WaitedForWhenJoinedAssignedOverOrDestroyed)
{
    std::atomic<int> done{0};
    auto slow = [&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++done;
    };
    {
        HelperThread t(slow);
        EXPECT_TRUE(t.joinable());
    }
    EXPECT_EQ(done, 1) << "the destructor waits";

    std::atomic<bool> release{false};
    HelperThread a(slow);
    a = HelperThread([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++done;
    });
    EXPECT_EQ(done, 2) << "the thread assigned over is waited for first";
    HelperThread b(std::move(a));
    EXPECT_FALSE(a.joinable());
    release = true;
    b.join();
    EXPECT_EQ(done, 3);
    EXPECT_FALSE(b.joinable());
    b.join(); // nothing left to wait for
}

#ifdef __linux__
// Whatever processors the starter may use (all of them, a few, or one alone), the work runs, and
// on any of those processors: none is taken away for good.
TEST(HelperThread, RunsWithTheStartersProcessorsWhateverTheyAre)
{
    const cpu_set_t all = current();
    std::vector<cpu_set_t> cases{all};
    cpu_set_t one, two;
    CPU_ZERO(&one);
    CPU_ZERO(&two);
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &all))
            continue;
        if (found == 0)
            CPU_SET(cpu, &one);
        CPU_SET(cpu, &two);
        ++found;
    }
    cases.push_back(one);
    if (CPU_COUNT(&two) == 2)
        cases.push_back(two);

    for (const cpu_set_t &set : cases) {
        const Affinity limit(set);
        ASSERT_TRUE(limit.ok());
        cpu_set_t seen;
        CPU_ZERO(&seen);
        int ran = 0;
        HelperThread t([&] {
            seen = current();
            ++ran;
        });
        t.join();
        EXPECT_EQ(ran, 1) << CPU_COUNT(&set) << " processors";
        EXPECT_TRUE(CPU_EQUAL(&seen, &set)) << "the helper may use " << CPU_COUNT(&seen) << " of the starter's "
                                            << CPU_COUNT(&set) << " processors";
    }
}
#endif
