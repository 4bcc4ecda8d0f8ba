/* The issuer maker's Windows library, Tessaline.dll, as a native Linux library: the same C
 * functions, each call carried to the DLL running under Wine. Link with
 * `pkg-config --cflags --libs tessaline-bridge`; docs/linux-library.md says where the DLL, Wine,
 * the prefix and the serial ports come from.
 *
 * Every function returns the library's own failure value when the bridge fails (-1 for a
 * handle, 0 for a boolean result, nothing for void) and GetRecentErrCode() then answers one of
 * the codes below; TessalineBridgeErrorText() says what happened, in English. No call throws,
 * exits or leaves a signal's handling changed. Calls from several threads are taken one at a
 * time; GetRecentErrCode() answers for the last call of the process, as the DLL's does. */
#ifndef TESSALINE_BRIDGE_H
#define TESSALINE_BRIDGE_H

#include "tessaline-bridge-functions.h"

/* Codes of GetRecentErrCode() for failures of the bridge, outside the DLL's own codes.
 *   9901  no Tessaline.dll where it is looked for (or its path is not absolute)
 *   9902  the file is not a Windows DLL for an x86 or x86-64 processor
 *   9903  the Wine of the DLL's bitness is not installed
 *   9904  the host program of the DLL's bitness was not found
 *   9905  the host did not start, the DLL did not load or lacks a function, crashed, hung past
 *         the time-out or died; the next call starts a new host
 *   9906  a text argument or a buffer size over what the bridge carries; nothing was sent
 *   9907  the bridge itself failed (out of memory) */
#define TESSALINE_BRIDGE_NO_LIBRARY 9901
#define TESSALINE_BRIDGE_NOT_WINDOWS 9902
#define TESSALINE_BRIDGE_NO_WINE 9903
#define TESSALINE_BRIDGE_NO_HOST 9904
#define TESSALINE_BRIDGE_HOST_FAILED 9905
#define TESSALINE_BRIDGE_TOO_LONG 9906
#define TESSALINE_BRIDGE_INTERNAL 9907

#ifdef __cplusplus
extern "C" {
#endif

/* Closes a port handle from OpenCommPort. The handle is a Windows handle inside the host, not a
 * Linux descriptor: never pass it to close(). After DisConnectClock the port is closed already. */
void TessalineCloseHandle(int32_t h);

/* What the last failure of the bridge was, in English; "" after a call the bridge carried. The
 * text stays valid until the next call of this library. */
const char *TessalineBridgeErrorText(void);

/* Ends the host and with it every open port of the DLL; the next call starts a new one and reads
 * the settings again. Nothing is needed before the program exits. */
void TessalineBridgeRelease(void);

#ifdef __cplusplus
}
#endif

#endif
