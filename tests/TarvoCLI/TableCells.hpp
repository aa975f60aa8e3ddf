#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace tarvo::test {

/// A printed table line's cells: they are separated by at least two blanks, while a cell may
/// hold one.
inline std::vector<std::string> tableCells(const std::string& line) {
    std::vector<std::string> cells;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t gap = line.find("  ", at);
        cells.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
        if (gap == std::string::npos)
            break;
        at = line.find_first_not_of(' ', gap);
    }
    return cells;
}

/// Every line of a printed table, as cells.
inline std::vector<std::vector<std::string>> tableRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        rows.push_back(tableCells(line));
    return rows;
}

} // namespace tarvo::test
