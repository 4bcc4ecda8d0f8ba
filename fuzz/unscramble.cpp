// UnscramblePassword on any stored text (the settings file is the operator's to edit), and the
// round trip through ScramblePassword for every text without zero bytes.
#include "FuzzCheck.h"
#include "settings/Scrambler.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const auto seed = static_cast<uint16_t>(data[0] | data[1] << 8);
    const QByteArray input(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2));

    const QByteArray plain = UnscramblePassword(input, kScrambleSeed);
    FUZZ_CHECK(plain.size() == input.size() / 2);
    FUZZ_CHECK(UnscramblePassword(input, seed).size() == input.size() / 2);

    QByteArray text = input;
    text.replace('\0', QByteArray());
    const QByteArray stored = ScramblePassword(text, seed);
    FUZZ_CHECK(stored.size() == 2 * text.size());
    for (const char c : stored)
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    FUZZ_CHECK(UnscramblePassword(stored, seed) == text);
    return 0;
}
