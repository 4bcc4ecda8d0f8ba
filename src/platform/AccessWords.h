// The access conditions of a sector in the operator's words: who may read, write, add to and take
// from a data block, and who may change the parts of a trailer.
#pragma once

#include "sectors/AccessConditions.h"

#include <QString>

QString WhoWords(Who who);
QString DataRightsWords(const DataBlockRights &rights);
QString TrailerRightsWords(const TrailerRights &rights);
// Why a trailer would not leave its sector open; empty for an open one.
QString TrailerVerdictWords(TrailerVerdict verdict);
