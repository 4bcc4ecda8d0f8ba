// Which blocks of a dump go to a card, in which order: sector by sector, the data blocks and,
// when asked for, the trailer last. Block 0 (the manufacturer block) never; a block that was not
// wholly read never, a trailer whose key A was not read least of all (it would write zeros as the
// sector's key A). A trailer is written only when it leaves its sector open (keys can be
// changed, data written); when any trailer does not, nothing at all is written.
#pragma once

#include "dumps/CardDump.h"
#include "sectors/AccessConditions.h"

#include <vector>

struct RefusedTrailer {
    int sector;
    TrailerVerdict verdict;
    // Some bytes of the trailer were not read: they would be written as guesses.
    bool partlyUnread = false;
    // Key A among them, as after any read of a card, which never gives key A out.
    bool keyAUnread = false;
};

struct CardWritePlan {
    std::vector<int> blocks;
    std::vector<RefusedTrailer> refused; // when not empty, nothing is to be written
    int trailers = 0;                    // how many of `blocks` are trailers
};

CardWritePlan PlanCardWrite(const CardDump &dump, bool withTrailers);
