/*
 * Sounds a tone through whichever of three bodies the build selects: the Windows Beep call, a sine
 * computed in memory and played through ALSA, or nothing at all. The ALSA body opens the device
 * for each tone and closes it again, so no handle outlives a call.
 */
#include "platform/Beeper.h"

#include <cmath>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

void playTone(unsigned frequency, unsigned milliseconds)
{
    ::Beep(frequency, milliseconds);
}

#elif defined(TL310_HAVE_ALSA)
#include <alsa/asoundlib.h>

namespace {
// ALSA reports a missing sound card on stderr; without one a beep simply does not sound.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}
} // namespace

void playTone(unsigned frequency, unsigned milliseconds)
{
    // Being static, this installs the handler once, and it must come before the first open, which
    // may already print.
    static const bool silenced = (snd_lib_error_set_handler(quietAlsa), true);
    (void)silenced;
    if (frequency == 0 || milliseconds == 0)
        return;
    snd_pcm_t *pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return;
    const unsigned rate = 44100;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, 50000) == 0) {
        // 100 ms at 44100 samples a second gives 4410 samples.
        const size_t n = static_cast<size_t>(rate) * milliseconds / 1000;
        std::vector<int16_t> samples(n);
        const double step = 2.0 * M_PI * frequency / rate;
        for (size_t i = 0; i < n; ++i)
            samples[i] = static_cast<int16_t>(8000.0 * std::sin(step * static_cast<double>(i)));
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples.data(), n);
        if (written < 0)
            snd_pcm_recover(pcm, static_cast<int>(written), 1);
        // Waits until the queued samples have sounded; closing straight away would cut the tone
        // short.
        snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
}

#else

void playTone(unsigned, unsigned) {}

#endif
