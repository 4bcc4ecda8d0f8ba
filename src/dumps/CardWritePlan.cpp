#include "dumps/CardWritePlan.h"

CardWritePlan PlanCardWrite(const CardDump &dump, bool withTrailers)
{
    CardWritePlan plan;
    for (int s = 0; s < CardDump::kSectors; ++s) {
        for (int j = 0; j < 3; ++j) {
            const int n = s * 4 + j;
            if (n != 0 && dump.blockKnown(n))
                plan.blocks.push_back(n);
        }
        const int t = s * 4 + 3;
        if (!withTrailers || !dump.blockAnyKnown(t))
            continue;
        const CardDump::Block &b = dump.blocks[static_cast<size_t>(t)];
        const TrailerVerdict verdict = JudgeAccessBytes({b[6], b[7], b[8]});
        if (!dump.blockKnown(t) || verdict != TrailerVerdict::Open) {
            bool keyAUnread = false;
            for (size_t i = 0; i < 6; ++i)
                keyAUnread = keyAUnread || !dump.known[static_cast<size_t>(t)][i];
            plan.refused.push_back({s, verdict, !dump.blockKnown(t), keyAUnread});
            continue;
        }
        plan.blocks.push_back(t);
        ++plan.trailers;
    }
    if (!plan.refused.empty()) {
        plan.blocks.clear();
        plan.trailers = 0;
    }
    return plan;
}
