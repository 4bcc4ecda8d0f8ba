// C interface of the issuer maker's device library, as the library exports it.
// Results typed int32_t that mean success are booleans: only their low byte counts.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TL_CALL __stdcall
#else
#define TL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t(TL_CALL *PFN_OpenCommPort)(int32_t port, int32_t baud);
typedef int32_t(TL_CALL *PFN_CallClock)(int32_t h, int32_t machineNo);
typedef int32_t(TL_CALL *PFN_GetClockModel)(int32_t h, int32_t *model, double *version, int32_t *flag);
typedef void(TL_CALL *PFN_SetClockModel)(int32_t h, int32_t model, double version, int32_t flag);
typedef void(TL_CALL *PFN_UnCallClock)(int32_t h);
typedef int32_t(TL_CALL *PFN_DisConnectClock)(int32_t h);
typedef int32_t(TL_CALL *PFN_SetClientCode)(int32_t h, int32_t blockCode);
typedef int32_t(TL_CALL *PFN_SetSecurityCode)(int32_t h, const char *oldCode, const char *newCode);
typedef int32_t(TL_CALL *PFN_ReadClockMode)(int32_t h, int32_t *mode, int32_t *a, int32_t *b);
typedef void(TL_CALL *PFN_SetClockMode)(int32_t h, int32_t mode, int32_t a, int32_t b);
typedef int32_t(TL_CALL *PFN_ReadManagerCard)(int32_t h, char *text /* 100 bytes */);
typedef int32_t(TL_CALL *PFN_SetManagerCard)(int32_t h, const char *cardNo);
typedef int32_t(TL_CALL *PFN_SetClockBaudRate)(int32_t h, int32_t baud);
typedef void(TL_CALL *PFN_SetPortPara)(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3);
typedef void(TL_CALL *PFN_SetPortRWCardTimeOut)(int32_t h, int32_t milliseconds);
typedef void(TL_CALL *PFN_SetClockState)(int32_t h, int32_t state);
typedef int32_t(TL_CALL *PFN_ReadCardMessage)(int32_t h, uint8_t *block, int32_t blockCode);
typedef int32_t(TL_CALL *PFN_WriteCardMessage)(int32_t h, const uint8_t *block, int32_t blockCode);
typedef int32_t(TL_CALL *PFN_WriteICCardPassWord)(int32_t h, const char *trailer, int32_t blockCode);
typedef int32_t(TL_CALL *PFN_ReadICCardSerialNo)(int32_t h, int64_t *serial, int32_t mode);
typedef int32_t(TL_CALL *PFN_ReadICCard)(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times,
                                         int32_t *style);
typedef int32_t(TL_CALL *PFN_ReadICCardEx)(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money,
                                           int32_t *times, int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4,
                                           int32_t *r5, int32_t *groupPos, int32_t *groupId, int32_t *style);
typedef int32_t(TL_CALL *PFN_WriteAllICCard)(int32_t h, const char *cardNo, const char *name, int32_t money,
                                             int32_t times, int32_t groupPos, int32_t groupId, int32_t style,
                                             int32_t reserved);
typedef int32_t(TL_CALL *PFN_WriteICCardEx)(int32_t h, const char *cardNo, const char *name, const char *overPwd,
                                            int32_t money, int32_t times, int32_t r1, int32_t r2, int32_t r3,
                                            int32_t r4, int32_t r5, int32_t groupPos, int32_t groupId, int32_t style,
                                            int32_t reserved);
typedef int32_t(TL_CALL *PFN_WriteCardManyGroupChecks)(int32_t h, const char *groupText, int32_t blockCode);
typedef int32_t(TL_CALL *PFN_ReadCardManyGroupChecks)(int32_t h, char *text, int32_t size, int32_t blockCode);
typedef int32_t(TL_CALL *PFN_GetRecentErrCode)(void);

#ifdef __cplusplus
}
#endif
