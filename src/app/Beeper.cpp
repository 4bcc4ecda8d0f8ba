/*
 * Sounds the application's standard beep through Qt; both tone arguments go unused.
 */
#include "app/Beeper.h"

#include <QApplication>

void playTone(unsigned frequency, unsigned milliseconds)
{
    Q_UNUSED(frequency);
    Q_UNUSED(milliseconds);
    QApplication::beep();
}
