/*
 * Turns decoded access rights and trailer verdicts into fixed UTF-8 texts. WhoWords gives the word
 * for a single right, and the two rights functions set those words into a sentence template, so
 * the order of the arguments must match the template's place markers.
 */
#include "platform/AccessWords.h"

#include "platform/TL_Consts.h"

using namespace TL_Consts;

QString WhoWords(Who who)
{
    switch (who) {
    case Who::KeyAOrB: return QString::fromUtf8(sSimKeyAOrB);
    case Who::KeyA: return QString::fromUtf8(sSimKeyAOnly);
    case Who::KeyB: return QString::fromUtf8(sSimKeyBOnly);
    // Never leaves the switch and shares the closing return with a value outside the enum: both
    // read as nobody.
    case Who::Never: break;
    }
    return QString::fromUtf8(sSimNobody);
}

QString DataRightsWords(const DataBlockRights &r)
{
    return QString::fromUtf8(sSimDataRights)
        .arg(WhoWords(r.read), WhoWords(r.write), WhoWords(r.increment), WhoWords(r.decrement));
}

QString TrailerRightsWords(const TrailerRights &r)
{
    return QString::fromUtf8(sSimTrailerRights)
        .arg(WhoWords(r.keyAWrite), WhoWords(r.accessRead), WhoWords(r.accessWrite), WhoWords(r.keyBRead),
             WhoWords(r.keyBWrite));
}

QString TrailerVerdictWords(TrailerVerdict verdict)
{
    switch (verdict) {
    case TrailerVerdict::Inconsistent: return QString::fromUtf8(sAccessInconsistent);
    case TrailerVerdict::NotRekeyable: return QString::fromUtf8(sAccessNotRekeyable);
    case TrailerVerdict::NotWritable: return QString::fromUtf8(sAccessNotWritable);
    case TrailerVerdict::Open: break;
    }
    return QString();
}
