// Writes a card-list file shaped like the ones operators load: a "[卡号]" header, then one line per
// holder with a card number of one to seven digits, a six-character employee number and a Chinese
// name of two or three characters, TAB-separated, UTF-8. The same seed gives the same file.
//
//   tl310-gen-cardlist OUTPUT [ENTRIES=1000000] [--seed N] [--max-card N] [--bom] [--crlf]
//
// --max-card keeps card numbers at or below N, as a list for the standard card format (whose
// card numbers stop at 1048575) has them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The common surnames, most frequent first; a real list is dominated by the first dozen.
const char *const kSurnames[] = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭",   "何",
    "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾", "肖",   "田",
    "董", "袁", "潘", "于", "蒋", "蔡", "余", "杜", "叶", "程", "苏", "魏", "吕", "丁", "任", "沈",   "姚",
    "卢", "姜", "崔", "钟", "谭", "陆", "汪", "范", "金", "石", "廖", "贾", "夏", "韦", "付", "方",   "白",
    "邹", "孟", "熊", "秦", "邱", "江", "尹", "薛", "闫", "段", "雷", "侯", "龙", "史", "陶", "黎",   "贺",
    "顾", "毛", "郝", "龚", "邵", "万", "钱", "严", "覃", "武", "戴", "莫", "孔", "向", "汤", "欧阳", "司马",
};

// Characters that make up most given names.
const char *const kGiven[] = {
    "伟", "芳", "娜", "秀", "英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛",
    "明", "超", "兰", "霞", "平", "刚", "桂", "华", "文", "辉", "玲", "建", "国", "红", "海", "鹏", "飞",
    "燕", "宇", "浩", "峰", "婷", "雪", "琳", "晨", "欣", "博", "佳", "俊", "子", "梓", "涵", "轩", "睿",
    "思", "雨", "怡", "萱", "嘉", "晓", "志", "宏", "春", "秋", "东", "林", "亮", "斌", "波", "成", "龙",
    "云", "新", "永", "德", "生", "金", "玉", "凤", "梅", "莉", "丹", "倩", "颖", "慧", "琴", "蕾", "薇",
    "瑶", "彤", "昊", "然", "泽", "宁", "安", "康", "福", "荣", "庆", "祥", "瑞", "凯", "鑫", "振", "家",
    "晶", "一", "天", "元", "少", "光", "立", "信", "学", "忠", "正", "清", "诗", "丰", "维", "卫", "军",
};

void usage()
{
    std::fprintf(stderr, "usage: tl310-gen-cardlist OUTPUT [ENTRIES] [--seed N] [--max-card N] [--bom] [--crlf]\n");
}

} // namespace

int main(int argc, char **argv)
{
    const char *output = nullptr;
    long entries = 1000000;
    unsigned long seed = 310;
    long maxCard = 9999999;
    bool bom = false;
    bool crlf = false;
    bool haveCount = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--max-card") == 0 && i + 1 < argc) {
            maxCard = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--bom") == 0) {
            bom = true;
        } else if (std::strcmp(argv[i], "--crlf") == 0) {
            crlf = true;
        } else if (!output) {
            output = argv[i];
        } else if (!haveCount) {
            entries = std::strtol(argv[i], nullptr, 10);
            haveCount = true;
        } else {
            usage();
            return 2;
        }
    }
    // Seven digits give at most 9,999,999 distinct card numbers.
    if (!output || maxCard < 1 || maxCard > 9999999 || entries < 0 || entries > maxCard) {
        usage();
        return 2;
    }

    std::mt19937_64 rng(seed);

    // Distinct card numbers in random order: a partial shuffle of 1..maxCard. The shorter
    // numbers turn up as often as they would among cards handed out at random; the first cards of
    // a site (one to three digits) are always there, as every real list has them.
    std::vector<uint32_t> pool(static_cast<size_t>(maxCard));
    for (uint32_t i = 0; i < pool.size(); ++i)
        pool[i] = i + 1;
    std::vector<uint32_t> cards;
    cards.reserve(size_t(entries));
    const size_t early = std::min<size_t>(size_t(entries) / 10, 999);
    for (size_t i = 0; i < early; ++i)
        cards.push_back(uint32_t(i + 1));
    for (size_t i = early; i < size_t(entries); ++i) {
        std::uniform_int_distribution<size_t> pick(i, pool.size() - 1);
        std::swap(pool[i], pool[pick(rng)]);
        cards.push_back(pool[i]);
    }
    std::shuffle(cards.begin(), cards.end(), rng);
    std::vector<uint32_t>().swap(pool);

    // Surnames by a Zipf-like weight, given-name characters uniformly; a third of the names are
    // of two characters.
    const size_t nSurnames = sizeof kSurnames / sizeof *kSurnames;
    std::vector<double> weights(nSurnames);
    for (size_t i = 0; i < nSurnames; ++i)
        weights[i] = 1.0 / double(i + 3);
    std::discrete_distribution<size_t> surname(weights.begin(), weights.end());
    std::uniform_int_distribution<size_t> given(0, sizeof kGiven / sizeof *kGiven - 1);
    std::uniform_int_distribution<int> third(0, 2);
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> digits(0, 99999);

    std::FILE *f = std::fopen(output, "wb");
    if (!f) {
        std::perror(output);
        return 1;
    }
    std::string out;
    out.reserve(1 << 20);
    const char *eol = crlf ? "\r\n" : "\n";
    if (bom)
        out += "\xEF\xBB\xBF";
    out += "[卡号]\t工号\t姓名";
    out += eol;
    char buf[64];
    for (size_t i = 0; i < cards.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%u\t%c%05d\t", cards[i], 'A' + letter(rng), digits(rng));
        out += buf;
        const char *s = kSurnames[surname(rng)];
        out += s;
        out += kGiven[given(rng)];
        // Two-character surnames already make a three-character name.
        if (std::strlen(s) == 3 && third(rng) != 0)
            out += kGiven[given(rng)];
        out += eol;
        if (out.size() > (1 << 20) - 64) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    if (std::fclose(f) != 0) {
        std::perror(output);
        return 1;
    }
    return 0;
}
