#include "OutputTable.h"

#include <cerrno>
#include <cstring>

OutputTable::OutputTable(std::vector<std::string> labels) : m_labels(std::move(labels)) {}

void OutputTable::AddRow(double time, std::vector<double> values) {
    m_times.push_back(time);
    m_rows.push_back(std::move(values));
}

void OutputTable::Print(std::FILE* out) const {
    std::fprintf(out, "%10s", "time");
    for (const std::string& label : m_labels)
        std::fprintf(out, " %14s", label.c_str());
    std::fputc('\n', out);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        std::fprintf(out, "%10.4f", m_times[r]);
        for (double value : m_rows[r])
            std::fprintf(out, " %14.6g", value);
        std::fputc('\n', out);
    }
}

bool OutputTable::WriteCsv(const std::string& path, std::string& error) const {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fputs("time", file);
    for (const std::string& label : m_labels)
        std::fprintf(file, ",\"%s\"", label.c_str());
    std::fputc('\n', file);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        std::fprintf(file, "%.17g", m_times[r]);
        for (double value : m_rows[r])
            std::fprintf(file, ",%.17g", value);
        std::fputc('\n', file);
    }
    const bool ok = std::fclose(file) == 0;
    if (!ok)
        error = "cannot write '" + path + "': " + std::strerror(errno);
    return ok;
}
