/* Drives the card issuer from C through libtessaline-bridge: connects on a COM port, writes a
 * holder record to the card on the reader and reads it back, reads the four blocks of one
 * sector, and disconnects. Build and run:
 *
 *   cc read-write-card.c $(pkg-config --cflags --libs tessaline-bridge) -o read-write-card
 *   ./read-write-card 3          (COM3, as mapped in [Ports] of tl310.ini)
 *
 * Exits 0 when every step worked; otherwise prints the step, GetRecentErrCode() and, for a
 * failure of the bridge, what happened. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tessaline-bridge.h>

/* Says why `step` failed and closes the port, if one is open. */
static int failed(const char *step, int32_t h)
{
    const int32_t code = GetRecentErrCode();
    fprintf(stderr, "%s failed: code %d", step, (int)code);
    if (code >= TESSALINE_BRIDGE_NO_LIBRARY && code <= TESSALINE_BRIDGE_INTERNAL)
        fprintf(stderr, " (bridge: %s)", TessalineBridgeErrorText());
    fprintf(stderr, "\n");
    if (h != -1)
        TessalineCloseHandle(h); /* not close(h): the handle lives in the host */
    return 1;
}

int main(int argc, char **argv)
{
    const int32_t port = argc > 1 ? atoi(argv[1]) : 1;
    const int32_t sector = 5;
    /* The holder's name is GB2312 text, as the issuer stores it: "张三". */
    const char cardNo[] = "20270102";
    const char name[] = "\xD5\xC5\xC8\xFD";

    const int32_t h = OpenCommPort(port, 9600);
    if (h == -1)
        return failed("OpenCommPort", h);
    if (!CallClock(h, 1))
        return failed("CallClock", h);
    int32_t model = 0, flag = 0;
    double version = 0;
    if (!GetClockModel(h, &model, &version, &flag))
        return failed("GetClockModel", h);
    printf("issuer model %d, version %.2f\n", (int)model, version);

    if (!WriteAllICCard(h, cardNo, name, 12345, 7, 0, 0, 1, 0))
        return failed("WriteAllICCard", h);
    char readNo[50] = "", readName[50] = "";
    int32_t money = 0, times = 0, style = 0;
    if (!ReadICCard(h, readNo, readName, &money, &times, &style))
        return failed("ReadICCard", h);
    printf("card %s, money %d, times %d, style %d\n", readNo, (int)money, (int)times, (int)style);
    if (strcmp(readNo, cardNo) != 0 || strcmp(readName, name) != 0 || money != 12345 || times != 7 || style != 1) {
        fprintf(stderr, "the card read back is not the card written\n");
        TessalineCloseHandle(h);
        return 1;
    }

    for (int32_t b = 0; b < 4; ++b) {
        uint8_t block[16];
        if (!ReadCardMessage(h, block, sector * 4 + b))
            return failed("ReadCardMessage", h);
        printf("block %2d:", (int)(sector * 4 + b));
        for (int i = 0; i < 16; ++i)
            printf(" %02X", block[i]);
        printf("\n");
    }

    /* DisConnectClock gives the port up itself: no TessalineCloseHandle after it. */
    if (!DisConnectClock(h))
        return failed("DisConnectClock", -1);
    printf("done\n");
    return 0;
}
