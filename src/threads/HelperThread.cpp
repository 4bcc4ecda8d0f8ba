/*
 * Starts the work on a new thread and owns it until it is joined. On Linux a first attempt keeps
 * the thread off the caller's processor, and a plain start follows if that fails. Joining,
 * destruction and move assignment end in the same wait, so a running thread is not abandoned.
 */
#include "threads/HelperThread.h"

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

// Lives on the heap because the running thread holds its raw address: moving a HelperThread moves
// the pointer only, and the address stays valid until join().
struct HelperThread::State {
    std::function<void()> work;
#ifdef __linux__
    pthread_t thread{};
    cpu_set_t anywhere{};
    bool restore = false;
#else
    std::thread thread;
#endif
};

namespace {

#ifdef __linux__
void *runHelper(void *arg)
{
    auto *state = static_cast<HelperThread::State *>(arg);
    // Started away from its starter; from now on the scheduler may place it anywhere again.
    if (state->restore)
        sched_setaffinity(0, sizeof state->anywhere, &state->anywhere);
    state->work();
    return nullptr;
}
#endif

} // namespace

HelperThread::HelperThread(std::function<void()> work) : state_(std::make_unique<State>())
{
    state_->work = std::move(work);
#ifdef __linux__
    // Any nonzero value here leads to the plain start below, so a failed affinity query needs no
    // branch of its own.
    int rc = EAGAIN;
    pthread_attr_t attr;
    if (sched_getaffinity(0, sizeof state_->anywhere, &state_->anywhere) == 0 && pthread_attr_init(&attr) == 0) {
        cpu_set_t others = state_->anywhere;
        const int here = sched_getcpu();
        if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &others)) {
            CPU_CLR(here, &others);
            // With processors 0 to 3 allowed and the caller on 2, others is {0, 1, 3}; with only 2
            // allowed it is empty and restore stays false.
            state_->restore = CPU_COUNT(&others) > 0 && pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
        }
        if (state_->restore)
            rc = pthread_create(&state_->thread, &attr, runHelper, state_.get());
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        // One processor, or the placement refused: the thread starts as any other would.
        state_->restore = false;
        rc = pthread_create(&state_->thread, nullptr, runHelper, state_.get());
    }
    // Thrown from the constructor, so the destructor does not run and nothing joins a thread that
    // never started.
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_create");
#else
    state_->thread = std::thread(state_->work);
#endif
}

HelperThread::HelperThread() = default;

HelperThread::~HelperThread()
{
    join();
}

HelperThread::HelperThread(HelperThread &&other) noexcept : state_(std::move(other.state_)) {}

HelperThread &HelperThread::operator=(HelperThread &&other) noexcept
{
    if (this != &other) {
        join();
        state_ = std::move(other.state_);
    }
    return *this;
}

void HelperThread::join()
{
    if (!state_)
        return;
#ifdef __linux__
    pthread_join(state_->thread, nullptr);
#else
    state_->thread.join();
#endif
    state_.reset();
}
