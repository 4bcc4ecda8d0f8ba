// The simulator as a Windows library whose ReadManagerCard tells what the library's ANSI text
// handling sees: "ACP=<GetACP()> CHARS=<n>", n being how many characters CharNextA finds in the
// two-character GB2312 name 张三. On a code page that splits the name's double bytes n is 4.
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <windows.h>

#include "device/Tessaline.h"

extern "C" __declspec(dllexport) BOOL TL_CALL ReadManagerCard(int32_t, char *text)
{
    const char name[] = "\xD5\xC5\xC8\xFD"; // 张三 in GB2312
    int chars = 0;
    for (const char *p = name; *p; p = CharNextA(p))
        ++chars;
    std::snprintf(text, 100, "ACP=%u CHARS=%d", GetACP(), chars);
    return TRUE;
}

static_assert(std::is_same<decltype(&ReadManagerCard), PFN_ReadManagerCard>::value, "ReadManagerCard");
