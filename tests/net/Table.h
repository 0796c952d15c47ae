#ifndef TESTS_NET_TABLE_H
#define TESTS_NET_TABLE_H

#include <string>
#include <vector>

namespace nettest {

// A printed table of figures: a title, a header row and rows of cells,
// columns right-aligned to their widest cell.
class Table {
public:
    explicit Table(const std::string& title) : title_(title) {}
    void header(const std::vector<std::string>& cells) { header_ = cells; }
    void row(const std::vector<std::string>& cells) { rows_.push_back(cells); }
    std::string text() const;

    static std::string num(double v, int decimals = 1);
    // A share as a percentage, "-" when unknown (negative).
    static std::string pct(double share);

private:
    std::string title_;
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace nettest

#endif
