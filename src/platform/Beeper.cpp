#include "platform/Beeper.h"

#include <cmath>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

void playTone(unsigned frequency, unsigned milliseconds)
{
    ::Beep(frequency, milliseconds);
}

#elif defined(TL310_HAVE_ALSA)
#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace {
// ALSA reports a missing sound card on stderr; without one a beep simply does not sound.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

// The sound library is loaded at the first beep rather than with the program: loading it cost
// every start-up a quarter of a millisecond, and most runs never beep. Without it, or without
// any of its functions, a beep does not sound.
struct Alsa {
    decltype(&snd_lib_error_set_handler) setErrorHandler = nullptr;
    decltype(&snd_pcm_open) open = nullptr;
    decltype(&snd_pcm_set_params) setParams = nullptr;
    decltype(&snd_pcm_writei) writei = nullptr;
    decltype(&snd_pcm_recover) recover = nullptr;
    decltype(&snd_pcm_drain) drain = nullptr;
    decltype(&snd_pcm_close) close = nullptr;
    bool loaded = false;
};

const Alsa &alsa()
{
    static const Alsa library = [] {
        Alsa a;
        void *handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return a;
        const auto find = [handle](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            return function != nullptr;
        };
        a.loaded = find(a.setErrorHandler, "snd_lib_error_set_handler") && find(a.open, "snd_pcm_open") &&
                   find(a.setParams, "snd_pcm_set_params") && find(a.writei, "snd_pcm_writei") &&
                   find(a.recover, "snd_pcm_recover") && find(a.drain, "snd_pcm_drain") &&
                   find(a.close, "snd_pcm_close");
        if (a.loaded)
            a.setErrorHandler(quietAlsa);
        return a;
    }();
    return library;
}
} // namespace

void playTone(unsigned frequency, unsigned milliseconds)
{
    if (frequency == 0 || milliseconds == 0)
        return;
    const Alsa &a = alsa();
    if (!a.loaded)
        return;
    snd_pcm_t *pcm = nullptr;
    if (a.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return;
    const unsigned rate = 44100;
    if (a.setParams(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, 50000) == 0) {
        const size_t n = static_cast<size_t>(rate) * milliseconds / 1000;
        std::vector<int16_t> samples(n);
        const double step = 2.0 * M_PI * frequency / rate;
        for (size_t i = 0; i < n; ++i)
            samples[i] = static_cast<int16_t>(8000.0 * std::sin(step * static_cast<double>(i)));
        snd_pcm_sframes_t written = a.writei(pcm, samples.data(), n);
        if (written < 0)
            a.recover(pcm, static_cast<int>(written), 1);
        a.drain(pcm);
    }
    a.close(pcm);
}

#else

void playTone(unsigned, unsigned) {}

#endif
