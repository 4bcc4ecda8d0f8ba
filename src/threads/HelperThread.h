// A thread for work that the starting thread needs soon after, such as what start-up reads ahead
// while the window is built.
#pragma once

#include <functional>
#include <memory>

class HelperThread {
  public:
    HelperThread();
    // Runs work on a new thread, started on another processor than the one the caller runs on
    // where the system lets it choose: a new thread otherwise waits on its starter's processor
    // until the scheduler moves one of them, which took milliseconds on the machines measured,
    // while every other processor stood idle. Once running it may move to any processor. Throws
    // std::system_error where no thread can be started; an exception leaving work ends the
    // program, as with std::thread.
    explicit HelperThread(std::function<void()> work);
    // Waits for the work.
    ~HelperThread();
    HelperThread(HelperThread &&other) noexcept;
    HelperThread &operator=(HelperThread &&other) noexcept;
    HelperThread(const HelperThread &) = delete;
    HelperThread &operator=(const HelperThread &) = delete;

    bool joinable() const { return state_ != nullptr; }
    // Waits for the work; afterwards the object holds no thread.
    void join();

    struct State; // the thread and its work, opaque

  private:
    std::unique_ptr<State> state_;
};
