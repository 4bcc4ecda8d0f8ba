#pragma once

// Plays a sine tone on the default sound output and returns when it has played. Without a sound
// output nothing happens and nothing is reported: a beep is a courtesy, never a failure.
void playTone(unsigned frequency, unsigned milliseconds);
