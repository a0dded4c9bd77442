/*
 * Turns --dose options and dose CSV files into DoseRecord values, checking keys and the syntax of
 * each number but not whether the library accepts them. ParseOption and ReadCsv both split text on
 * commas, lower-case and trim keys, and reject unknown or repeated ones. Each then passes every
 * value to SetField, which picks the field by key and writes an error naming the record's origin.
 * Both stop at the first error, and records already appended to out stay there.
 */
#include "DoseRecord.h"

#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>

namespace {

// Columns a CSV header must name; a --dose option needs only cmt and amt, checked in ParseOption.
const char* const kRequired[] = {"time", "amt", "cmt"};
const std::set<std::string> kKnown = {"time", "amt", "cmt", "rate", "ii", "addl"};

// Strips spaces, tabs and carriage returns from both ends, so a CRLF line ending or a padded cell
// reads like the bare text; all-blank text gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// Keeps empty pieces: "a,,b" gives "a", "", "b" and "" gives one empty piece, so a CSV row has one
// more cell than it has commas.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // On the last piece end is npos, and substr clamps that huge length to the rest of the
        // text.
        parts.push_back(Trim(text.substr(start, end - start)));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A count of additional doses: a whole number from 0 to 2^32 - 1.
bool ParseCount(const std::string& text, uint32_t& out) {
    // strtoull alone would accept leading space and a sign, and would wrap "-1" to a huge value;
    // requiring a first digit rejects "-1" and "+2".
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // Trailing text such as ".5" in "2.5" leaves end on the dot, and anything past 32 bits,
    // including the value strtoull returns on overflow, fails the range test.
    if (*end != 0 || n > 0xffffffffULL)
        return false;
    out = static_cast<uint32_t>(n);
    return true;
}

} // namespace

// Callers pass only keys from kKnown; any key that is not cmt, addl, time, amt or rate falls
// through to ii.
bool DoseRecord::SetField(const std::string& key, const std::string& value, std::string& error) {
    if (key == "cmt") {
        cmt = value;
        if (!cmt.empty())
            return true;
        error = origin + ": cmt is empty";
        return false;
    }
    if (key == "addl") {
        if (ParseCount(value, addl))
            return true;
        error = origin + ": addl must be a whole number not below 0, got '" + value + "'";
        return false;
    }
    double* field = key == "time" ? &time : key == "amt" ? &amt : key == "rate" ? &rate : &ii;
    if (CommandLine::ParseNumber(value, *field))
        return true;
    error = origin + ": " + key + " must be a number, got '" + value + "'";
    return false;
}

bool DoseRecord::ParseOption(const std::string& text, std::vector<DoseRecord>& out,
                             std::string& error) {
    DoseRecord record;
    record.origin = "--dose '" + text + "'";
    std::set<std::string> seen;
    // Each comma-separated item must be KEY=VALUE, with the key matched case-insensitively, so
    // "AMT=3" sets amt.
    for (const std::string& item : Split(text, ',')) {
        const size_t eq = item.find('=');
        const std::string key = Lower(Trim(item.substr(0, eq)));
        // A missing '=' covers both "amt3" and the empty item left by a trailing comma.
        if (eq == std::string::npos || kKnown.count(key) == 0) {
            error = record.origin +
                    ": expected KEY=VALUE with KEY one of cmt, amt, time, rate, "
                    "ii, addl; got '" +
                    item + "'";
            return false;
        }
        if (!seen.insert(key).second) {
            error = record.origin + ": " + key + " is given twice";
            return false;
        }
        if (!record.SetField(key, Trim(item.substr(eq + 1)), error))
            return false;
    }
    // time, rate, ii and addl keep their zero defaults when left out.
    for (const char* key : {"cmt", "amt"}) {
        if (seen.count(key) == 0) {
            error = record.origin + ": " + key + " is missing";
            return false;
        }
    }
    out.push_back(record);
    return true;
}

bool DoseRecord::ReadCsv(const std::string& path, std::vector<DoseRecord>& out,
                         std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "--doses: cannot read '" + path + "'";
        return false;
    }
    std::string line;
    std::vector<std::string> columns;
    // number counts every line, blank ones too, so messages point at the file's real line.
    for (int number = 1; std::getline(file, line); ++number) {
        if (Trim(line).empty())
            continue;
        const std::string where = path + ":" + std::to_string(number);
        std::vector<std::string> cells = Split(line, ',');
        // The first non-blank line is the header; columns stays empty until it is read.
        if (columns.empty()) {
            for (std::string& cell : cells)
                columns.push_back(Lower(cell));
            for (const std::string& column : columns) {
                if (kKnown.count(column) == 0 ||
                    std::count(columns.begin(), columns.end(), column) > 1) {
                    error = where + ": column '" + column +
                            "' is unknown or repeated; the columns are time, amt, cmt, rate, "
                            "ii, addl";
                    return false;
                }
            }
            for (const char* required : kRequired) {
                if (std::find(columns.begin(), columns.end(), required) == columns.end()) {
                    error = where + ": the header has no column " + required;
                    return false;
                }
            }
            continue;
        }
        // Header "time,amt,cmt" with row "0,3" fails here as "2 cells for 3 columns".
        if (cells.size() != columns.size()) {
            error = where + ": " + std::to_string(cells.size()) + " cells for " +
                    std::to_string(columns.size()) + " columns";
            return false;
        }
        DoseRecord record;
        record.origin = where;
        for (size_t c = 0; c < columns.size(); ++c) {
            const bool optional =
                columns[c] == "rate" || columns[c] == "ii" || columns[c] == "addl";
            // An empty cell in a required column still goes to SetField, where an empty cmt is
            // refused.
            if (optional && cells[c].empty())
                continue;
            if (!record.SetField(columns[c], cells[c], error))
                return false;
        }
        out.push_back(record);
    }
    // Only a file that is empty or all blank lines leaves columns unset.
    if (columns.empty()) {
        error = "--doses: '" + path + "' has no header row";
        return false;
    }
    return true;
}
