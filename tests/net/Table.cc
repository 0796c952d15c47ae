/*
 * Lays out a titled table as plain text in two passes: the first finds each column's width over
 * the header and all rows, the second pads each cell on the left to that width.
 */
#include "tests/net/Table.h"

#include <algorithm>
#include <cstdio>

namespace nettest {

std::string Table::text() const
{
    std::vector<size_t> width(header_.size(), 0);
    auto widen = [&width](const std::vector<std::string>& cells) {
        if (width.size() < cells.size())
            width.resize(cells.size(), 0);
        for (size_t i = 0; i < cells.size(); ++i)
            width[i] = std::max(width[i], cells[i].size());
    };
    widen(header_);
    for (const auto& r : rows_)
        widen(r);
    auto line = [&width](const std::vector<std::string>& cells) {
        std::string s;
        for (size_t i = 0; i < cells.size(); ++i) {
            s += i ? "  " : "";
            // The subtraction cannot wrap below zero, as every line printed here went through
            // widen() first; widths count bytes.
            s += std::string(width[i] - cells[i].size(), ' ') + cells[i];
        }
        return s + "\n";
    };
    std::string out = "== " + title_ + "\n";
    if (!header_.empty())
        out += line(header_);
    for (const auto& r : rows_)
        out += line(r);
    return out;
}

std::string Table::num(double v, int decimals)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string Table::pct(double share)
{
    // A share of 0.953 prints as 95.3.
    return share < 0 ? "-" : num(100 * share, 1);
}

}  // namespace nettest
