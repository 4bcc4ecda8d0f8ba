// The counterpart of a call through the library's host in tl310-bench-bridge: a Windows program
// under wine64 that writes back whatever arrives on its standard input, one read and one write a
// message as the host's, with no thread hand-over and no library behind it: a bare pipe round
// trip under Wine. Ends when its input ends.
#include <windows.h>

namespace {

char g_buffer[64 * 1024];

} // namespace

int main()
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, g_buffer, sizeof g_buffer, &got, nullptr) || got == 0)
            return 0;
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!WriteFile(out, g_buffer + done, got - done, &put, nullptr) || put == 0)
                return 1;
            done += put;
        }
    }
}
