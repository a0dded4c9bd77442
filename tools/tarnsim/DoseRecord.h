#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One dose record of the command line, from --dose or a row of --doses: the
// state by name (NAME or NAME(i)), and the record's numbers, not yet checked
// by the library.
struct DoseRecord {
    std::string cmt;
    double time = 0;
    double amt = 0;
    double rate = 0;
    double ii = 0;
    uint32_t addl = 0;
    // Where the record came from, for messages: "--dose '...'" or "FILE:LINE".
    std::string origin;

    // "cmt=stom,amt=3,time=0,ii=24,addl=2": cmt and amt required, the others
    // 0 when left out.
    static bool ParseOption(const std::string& text, std::vector<DoseRecord>& out,
                            std::string& error);
    // A CSV file with a header row naming the columns time, amt and cmt, and
    // optionally rate, ii and addl, in any order; an empty optional cell is 0.
    static bool ReadCsv(const std::string& path, std::vector<DoseRecord>& out, std::string& error);

private:
    // Sets one field from its text; false with a message for a bad value.
    bool SetField(const std::string& key, const std::string& value, std::string& error);
};
