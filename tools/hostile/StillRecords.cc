#include "tools/hostile/StillRecords.h"

namespace stillrec {

namespace {

void put32(std::string* s, uint32_t v)
{
    for (int sh = 24; sh >= 0; sh -= 8)
        s->push_back(static_cast<char>((v >> sh) & 0xff));
}

std::string pattern(uint32_t n)
{
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

}  // namespace

std::string fragment(const std::string& body, bool last)
{
    std::string s;
    put32(&s, static_cast<uint32_t>(body.size()) | (last ? 0x80000000u : 0));
    return s + body;
}

std::string still_body(uint32_t index, uint32_t count, uint32_t width, uint32_t height,
                       uint32_t data_len, const std::string& data)
{
    std::string s;
    for (uint32_t v : {0u, index, count, width, height, data_len})
        put32(&s, v);
    s += data;
    s.append((4 - data.size() % 4) % 4, '\0');
    return s;
}

std::string still(uint32_t index, uint32_t count, uint32_t width, uint32_t height,
                  const std::string& data)
{
    return fragment(
        still_body(index, count, width, height, static_cast<uint32_t>(data.size()), data));
}

std::string lying(uint32_t data_len, uint32_t present)
{
    return fragment(still_body(0, 1, 640, 480, data_len, pattern(present)));
}

std::string half_record(uint32_t promised, uint32_t sent)
{
    std::string body = still_body(0, 899, 640, 480, promised - 24, pattern(promised - 24));
    std::string s;
    put32(&s, promised | 0x80000000u);
    return s + body.substr(0, sent);
}

std::string whole_still(uint32_t width, uint32_t height, uint32_t records)
{
    const uint32_t chunk = 1026;
    uint32_t n = width * height * 3;
    uint32_t count = (n + chunk - 1) / chunk;
    std::string frame = pattern(n), s;
    for (uint32_t i = 0; i < count && i < records; ++i)
        s += still(i, count, width, height, frame.substr(size_t(i) * chunk, chunk));
    return s;
}

std::string empty_fragments(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        put32(&s, 0);
    return s;
}

}  // namespace stillrec
