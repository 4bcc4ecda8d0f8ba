// The card model on its own: access conditions as a Mifare 1 S50 card decodes them, and the
// holder-record layout of the simulated issuer.
#include <gtest/gtest.h>

#include "HolderRecordPrinter.h"
#include "device/simulator/HolderRecord.h"
#include "device/simulator/MifareCard.h"

namespace {

using Key = MifareCard::Key;
using KeyType = MifareCard::KeyType;
using Status = MifareCard::Status;

// The two keys differ in every byte, so offering one where the other is stored has to fail
// authentication.
const Key kKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Key kKeyB = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

MifareCard::Block blockOf(uint8_t fill)
{
    MifareCard::Block b;
    b.fill(fill);
    return b;
}

// A card whose sector 1 has the given conditions for blocks 4 to 7.
MifareCard cardWithSector1(const std::array<int, 4> &conditions)
{
    MifareCard card(0x11223344, kKeyA, kKeyB);
    // The numbers are the conditions of blocks 4, 5, 6 and of the trailer, block 7, in that order.
    // The trailer goes in through setRawBlock, which asks for no key and no permission, so a test
    // can start from a condition that a keyed write could not have set.
    card.setRawBlock(7, MifareCard::makeTrailer(kKeyA, MifareCard::accessBytes(conditions), kKeyB));
    return card;
}

TEST(MifareCardTest, TransportConditionsEncodeAsTheCardsKnowThem)
{
    // Condition 0 for the three data blocks and 1 for the trailer is the state the other tests
    // call transport.
    EXPECT_EQ(MifareCard::accessBytes({0, 0, 0, 1}), MifareCard::kTransportAccess);
    MifareCard card(0x01020304);
    for (int s = 0; s < MifareCard::kSectorCount; ++s) {
        const auto &t = card.rawBlock(MifareCard::trailerOf(s));
        EXPECT_TRUE(MifareCard::accessBitsValid(t));
        EXPECT_EQ(MifareCard::accessCondition(t, 0), 0);
        EXPECT_EQ(MifareCard::accessCondition(t, 3), 1);
    }
    // The serial lies in block 0 with its most significant byte first, so 0x01020304 gives 01 02
    // 03 04. The check byte is the XOR of those four: 01 ^ 02 = 03, ^ 03 = 00, ^ 04 = 04.
    const auto &m = card.rawBlock(0);
    EXPECT_EQ(m[0], 0x01);
    EXPECT_EQ(m[3], 0x04);
    EXPECT_EQ(m[4], 0x01 ^ 0x02 ^ 0x03 ^ 0x04) << "check byte of the serial";
}

TEST(MifareCardTest, DataBlockConditionsDecideWhichKeyMayReadAndWrite)
{
    // A condition number is the three access bits read as a binary number, so 4 stands for 100 and
    // 3 for 011.
    struct Case {
        int condition;
        bool readA, readB, writeA, writeB;
    } cases[] = {
        {0, true, true, true, true},    // 000 transport
        {2, true, true, false, false},  // 010 read only
        {4, true, true, false, true},   // 100 written with key B only
        {3, false, true, false, true},  // 011 key B only
        {7, false, false, false, false}, // 111 locked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.condition);
        // Each case gets a new card, and only block 4 has the condition under test. The trailer
        // stays at condition 1, so both keys remain as they were built in.
        MifareCard card = cardWithSector1({c.condition, 0, 0, 1});
        MifareCard::Block out;
        // Comparing with Ok turns the status into a yes or no, so a denied access may carry
        // whatever other status the card gives.
        EXPECT_EQ(card.read(4, KeyType::A, kKeyA, out) == Status::Ok, c.readA);
        EXPECT_EQ(card.read(4, KeyType::B, kKeyB, out) == Status::Ok, c.readB);
        EXPECT_EQ(card.write(4, KeyType::A, kKeyA, blockOf(0x11)) == Status::Ok, c.writeA);
        EXPECT_EQ(card.write(4, KeyType::B, kKeyB, blockOf(0x22)) == Status::Ok, c.writeB);
        // Block 5 keeps the transport condition: the bits are per block.
        EXPECT_EQ(card.write(5, KeyType::A, kKeyA, blockOf(0x33)), Status::Ok);
    }
}

TEST(MifareCardTest, WrongKeyFailsAuthenticationBeforeAnyAccessCheck)
{
    // Block 5 has the transport condition, under which either key may read and write. A failure
    // here can therefore come only from the key itself.
    MifareCard card(1, kKeyA, kKeyB);
    MifareCard::Block out;
    // The key offered is a real key of this sector but of the other type, which must not count as
    // a match.
    EXPECT_EQ(card.read(5, KeyType::A, kKeyB, out), Status::AuthFailed);
    EXPECT_EQ(card.read(5, KeyType::B, kKeyA, out), Status::AuthFailed);
    EXPECT_EQ(card.write(5, KeyType::A, MifareCard::kFactoryKey, blockOf(1)), Status::AuthFailed);
    // The data blocks of a new card are zero, so this shows that the failed write with fill 1
    // stored nothing.
    EXPECT_EQ(card.rawBlock(5), blockOf(0));
    // An S50 has blocks 0 to 63, so 64 is the first one past the end. The number is reported as
    // bad although the key would be right for the card's sectors.
    EXPECT_EQ(card.read(64, KeyType::A, kKeyA, out), Status::BadBlock);
}

TEST(MifareCardTest, ManufacturerBlockReadsButNeverChanges)
{
    MifareCard card(0xCAFEBABE, kKeyA, kKeyB);
    const MifareCard::Block before = card.rawBlock(0);
    MifareCard::Block out;
    ASSERT_EQ(card.read(0, KeyType::A, kKeyA, out), Status::Ok);
    EXPECT_EQ(out, before);
    // The keys are right and sector 0 has transport conditions, which would let either key write a
    // data block. The refusal belongs to block 0 itself, so the status is Refused and not
    // AuthFailed.
    EXPECT_EQ(card.write(0, KeyType::A, kKeyA, blockOf(0)), Status::Refused);
    EXPECT_EQ(card.write(0, KeyType::B, kKeyB, blockOf(0)), Status::Refused);
    EXPECT_EQ(card.rawBlock(0), before);
}

TEST(MifareCardTest, TrailerReadHidesKeyAAndWhatTheConditionsHide)
{
    MifareCard transport(1, kKeyA, kKeyB);
    MifareCard::Block out;
    ASSERT_EQ(transport.read(7, KeyType::A, kKeyA, out), Status::Ok);
    // Key A comes back as zeros even to a reader who just used it. Under condition 1 the access
    // bytes and key B are shown to key A.
    EXPECT_EQ(out, MifareCard::makeTrailer(Key{}, MifareCard::kTransportAccess, kKeyB));
    ASSERT_EQ(transport.read(7, KeyType::B, kKeyB, out), Status::Ok);
    // The status is still Ok when everything is hidden, so a caller cannot take a successful
    // trailer read as proof that the bytes are real.
    EXPECT_EQ(out, MifareCard::Block{}) << "with key B nothing of a transport trailer is readable";

    MifareCard locked = cardWithSector1({0, 0, 0, 3}); // 011: key B rules the trailer
    ASSERT_EQ(locked.read(7, KeyType::A, kKeyA, out), Status::Ok);
    // Under condition 3 key A still sees the access bytes, but key B is now masked like key A.
    EXPECT_EQ(out, MifareCard::makeTrailer(Key{}, MifareCard::accessBytes({0, 0, 0, 3}), Key{}));
}

TEST(MifareCardTest, TrailerWritesFollowTheTrailerCondition)
{
    const Key newA = {1, 2, 3, 4, 5, 6}, newB = {6, 5, 4, 3, 2, 1};
    const auto fresh = MifareCard::makeTrailer(newA, MifareCard::kTransportAccess, newB);

    MifareCard transport(1, kKeyA, kKeyB);
    EXPECT_EQ(transport.write(7, KeyType::B, kKeyB, fresh), Status::Refused) << "001: key A only";
    EXPECT_EQ(transport.write(7, KeyType::A, kKeyA, fresh), Status::Ok);
    // The raw block is compared because a read through the card would show zeros in place of the
    // new key A.
    EXPECT_EQ(transport.rawBlock(7), fresh);
    // authenticate takes a sector number, while read and write take a block number: 1 here is the
    // sector that block 7 closes. The new key counts from the next authentication on, and the old
    // one stops working.
    EXPECT_EQ(transport.authenticate(1, KeyType::A, newA), Status::Ok);
    EXPECT_EQ(transport.authenticate(1, KeyType::A, kKeyA), Status::AuthFailed);

    // The new trailer keeps condition 3, so the two writes below differ only in the key that is
    // offered.
    const auto byB = MifareCard::accessBytes({0, 0, 0, 3});
    MifareCard ruledByB = cardWithSector1({0, 0, 0, 3});
    EXPECT_EQ(ruledByB.write(7, KeyType::A, kKeyA, MifareCard::makeTrailer(newA, byB, newB)), Status::Refused);
    EXPECT_EQ(ruledByB.write(7, KeyType::B, kKeyB, MifareCard::makeTrailer(newA, byB, newB)), Status::Ok);

    // 000: keys may change with key A, the conditions may not, unless written as they are.
    const auto frozen = MifareCard::accessBytes({0, 0, 0, 0});
    MifareCard fixedBits = cardWithSector1({0, 0, 0, 0});
    // The keys in this trailer would be allowed, but its access bytes differ from the stored ones,
    // and that refuses the write as a whole.
    EXPECT_EQ(fixedBits.write(7, KeyType::A, kKeyA, MifareCard::makeTrailer(newA, MifareCard::kTransportAccess, newB)),
              Status::Refused);
    // This also proves that the refused write changed nothing: had it stored newA, kKeyA would no
    // longer authenticate here.
    EXPECT_EQ(fixedBits.write(7, KeyType::A, kKeyA, MifareCard::makeTrailer(newA, frozen, newB)), Status::Ok);
}

TEST(MifareCardTest, ContradictoryAccessBitsAreNeverWrittenAndLockASector)
{
    MifareCard card(1, kKeyA, kKeyB);
    // A card stores every access bit twice, once inverted, so bytes whose two copies disagree can
    // be recognised as contradictory.
    auto bad = MifareCard::makeTrailer(kKeyA, {0xFF, 0x07, 0x81, 0x69}, kKeyB);
    ASSERT_FALSE(MifareCard::accessBitsValid(bad));
    const auto before = card.rawBlock(7);
    // Key A may write the trailer under transport conditions, so it is the content that is
    // rejected, with BadData, before a byte is stored.
    EXPECT_EQ(card.write(7, KeyType::A, kKeyA, bad), Status::BadData);
    EXPECT_EQ(card.rawBlock(7), before);

    card.setRawBlock(7, bad); // as a damaged card would have it
    MifareCard::Block out;
    // The keys in the damaged trailer still match, hence Refused and not AuthFailed. Without
    // readable conditions no access to the sector is granted.
    EXPECT_EQ(card.read(4, KeyType::A, kKeyA, out), Status::Refused);
    EXPECT_EQ(card.read(8, KeyType::A, kKeyA, out), Status::Ok) << "other sectors are unaffected";
}

// --- holder-record layout ------------------------------------------------------------------

TEST(HolderRecordTest, RecordBlocksStayInTheSectorAndAvoidItsGroupBlock)
{
    // The info block comes first and its neighbours follow. The first block of a sector is used
    // only when it is the info block itself: 4 gives 4, 5, 6 but 5 gives 5, 6. Block 0, the sector
    // trailers and numbers past the card give an empty list.
    struct Case {
        int info;
        std::vector<int> blocks;
    } cases[] = {
        {1, {1, 2}}, {2, {2, 1}}, {4, {4, 5, 6}}, {5, {5, 6}}, {6, {6, 5}}, {62, {62, 61}},
        {0, {}},     {3, {}},     {7, {}},        {63, {}},    {64, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HolderRecordBlocks(c.info), c.blocks) << c.info;
}

TEST(HolderRecordTest, EveryValueInRangeSurvivesEncoding)
{
    // The numbers sit at the upper end of their ranges, and the r values include both ends of a
    // byte. Card number and name are short enough for two blocks, so nothing is cut and the
    // records can be compared whole.
    HolderRecord rec;
    rec.cardNo = "1048575";
    rec.name = "\xD5\xC5\xC8\xFD"; // two GB2312 characters
    rec.overPwd = "90.123";
    rec.style = 65535;
    rec.money = 65535;
    rec.times = 65535;
    rec.groupPos = 15;
    rec.groupId = 255;
    int r[5] = {0, 1, 127, 128, 255};
    std::copy(r, r + 5, rec.r);
    ASSERT_TRUE(HolderRecordFits(rec));
    EXPECT_EQ(DecodeHolderRecord(EncodeHolderRecord(rec, 2)), rec);

    HolderRecord none;
    // A groupPos of -1 means that the record has no group entry.
    none.groupPos = -1;
    none.groupId = 77; // no entry, so the id is not kept
    HolderRecord back = DecodeHolderRecord(EncodeHolderRecord(none, 2));
    EXPECT_EQ(back.groupPos, -1);
    EXPECT_EQ(back.groupId, 0);
    EXPECT_EQ(DecodeHolderRecord({MifareCard::Block{}, MifareCard::Block{}}), HolderRecord{})
        << "an erased record reads empty";
}

TEST(HolderRecordTest, ValuesTheLayoutCannotHoldAreRefused)
{
    // Each check changes a default record and asks whether it still fits, so a refusal is due to
    // that one change.
    auto with = [](auto change) {
        HolderRecord r;
        change(r);
        return HolderRecordFits(r);
    };
    EXPECT_FALSE(with([](HolderRecord &r) { r.money = 65536; }));
    EXPECT_FALSE(with([](HolderRecord &r) { r.money = -1; }));
    EXPECT_FALSE(with([](HolderRecord &r) { r.times = 65536; }));
    EXPECT_FALSE(with([](HolderRecord &r) { r.style = -830; }));
    EXPECT_FALSE(with([](HolderRecord &r) { r.groupPos = 16; }));
    // The position has to be set as well, since the id is judged only when there is an entry. The
    // last check shows the other side: with -1 even 99999 passes.
    EXPECT_FALSE(with([](HolderRecord &r) { r.groupPos = 0, r.groupId = 256; }));
    EXPECT_FALSE(with([](HolderRecord &r) { r.r[4] = 256; }));
    // Six characters are the limit, and they may be digits or a point, as in 90.123 above.
    EXPECT_FALSE(with([](HolderRecord &r) { r.overPwd = "1234567"; }));
    EXPECT_FALSE(with([](HolderRecord &r) { r.overPwd = "12a"; }));
    EXPECT_TRUE(with([](HolderRecord &r) { r.groupPos = -1, r.groupId = 99999; }));
}

TEST(HolderRecordTest, TextsKeepWhatFitsWithoutSplittingACharacter)
{
    // Ten GB2312 characters of two bytes each, 20 bytes in all, so an odd number of free bytes
    // would split one.
    const std::string tenChars = "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5\xB0\xA6\xB0\xA7\xB0\xA8\xB0\xA9\xB0\xAA";
    // Two blocks leave 16 bytes for both texts, and the card number takes its length plus one. The
    // number goes first: twenty digits are cut to 16 and the name gets nothing. With three blocks,
    // 7 + 1 + 16 = 24 bytes fit.
    struct Case {
        std::string cardNo;
        size_t blocks;
        std::string name;
        std::string expectedName;
        std::string expectedCardNo;
    } cases[] = {
        {"1234567", 2, tenChars, tenChars.substr(0, 8), "1234567"},   // 16 - 8 bytes left: four characters
        {"12345678", 2, tenChars, tenChars.substr(0, 6), "12345678"}, // seven bytes left: three characters
        {"1234567", 3, tenChars.substr(0, 16), tenChars.substr(0, 16), "1234567"},
        {"1234567", 2, "Zhang San", "Zhang Sa", "1234567"},
        {"12345678901234567890", 2, "X", "", "1234567890123456"},
    };
    for (const Case &c : cases) {
        HolderRecord rec;
        rec.cardNo = c.cardNo;
        rec.name = c.name;
        // Encoding shortens the texts without reporting it, so the loss shows only in what is
        // decoded again.
        HolderRecord back = DecodeHolderRecord(EncodeHolderRecord(rec, c.blocks));
        EXPECT_EQ(back.cardNo, c.expectedCardNo);
        EXPECT_EQ(back.name, c.expectedName) << c.cardNo << " in " << c.blocks << " blocks";
    }
}

} // namespace
