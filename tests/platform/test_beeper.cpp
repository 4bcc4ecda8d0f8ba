// The sound library is no part of the program's start: the first beep loads it, and a beep on a
// machine without a sound card makes no noise on the terminal either.
#include <gtest/gtest.h>

#include "platform/Beeper.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool soundLibraryLoaded()
{
    void *h = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// What the calls write to standard error.
template <typename F> std::string standardErrorOf(F &&calls)
{
    std::fflush(stderr);
    FILE *capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    calls();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text += char(c);
    std::fclose(capture);
    return text;
}

} // namespace

TEST(Beeper, FirstBeepLoadsTheSoundLibraryAndStaysQuiet)
{
    EXPECT_FALSE(soundLibraryLoaded()) << "loaded with the program";
    const std::string said = standardErrorOf([] {
        playTone(0, 50); // no tone: nothing to load for it
        EXPECT_FALSE(soundLibraryLoaded());
        playTone(880, 20);
        playTone(440, 20);
    });
    EXPECT_EQ(said, "");
    if (!soundLibraryLoaded()) {
        void *h = dlopen("libasound.so.2", RTLD_LAZY);
        const bool installed = h != nullptr;
        if (h)
            dlclose(h);
        if (installed)
            FAIL() << "the sound library is installed, but a beep did not load it";
        GTEST_SKIP() << "no sound library on this machine";
    }
}
