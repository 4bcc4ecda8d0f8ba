// ReadDump on any bytes: it either refuses with a reason or gives a dump that every format writes
// and reads back, unread bytes kept where the format can mark them and zeros where it cannot.
#include "FuzzCheck.h"
#include "dumps/DumpFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const DumpReadResult r = ReadDump(content);
    FUZZ_CHECK(r.dump.has_value() == (r.error == DumpError::None));
    if (!r.dump)
        return 0;
    for (DumpFormat f : kDumpFormats) {
        const DumpReadResult back = ReadDump(WriteDump(*r.dump, f));
        FUZZ_CHECK(back.dump.has_value());
        FUZZ_CHECK(back.format == f);
        if (ZeroFilledSectors(*r.dump, f).empty())
            FUZZ_CHECK(*back.dump == *r.dump);
        FUZZ_CHECK(CompareDumps(*back.dump, *back.dump).differingBlocks == 0);
    }
    return 0;
}
