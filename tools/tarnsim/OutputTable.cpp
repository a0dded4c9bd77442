#include "OutputTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// RFC 4180: a field is quoted when it holds a separator, a quote or a line
// break ("m(2,3)"), and quotes inside it are doubled.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char ch : text) {
        if (ch == '"')
            quoted += '"';
        quoted += ch;
    }
    return quoted + "\"";
}

// A run that fails or is stopped between grid points ends on a time that the
// grid's decimals would round away.
bool OnGrid(double time, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::fabs(std::round(time * scale) / scale - time) <=
           1e-9 * std::max(1.0, std::fabs(time));
}

} // namespace

OutputTable::OutputTable(std::vector<std::string> labels, int timeDecimals, bool print)
    : m_labels(std::move(labels)), m_csvLabels(m_labels), m_timeDecimals(timeDecimals),
      m_print(print) {}

OutputTable::~OutputTable() {
    if (m_csv != nullptr)
        std::fclose(m_csv);
}

bool OutputTable::OpenCsv(const std::string& path, std::string& error) {
    m_csv = std::fopen(path.c_str(), "w");
    if (m_csv == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    m_csvPath = path;
    return true;
}

void OutputTable::SetCsvLabels(std::string timeLabel, std::vector<std::string> labels) {
    m_csvTimeLabel = std::move(timeLabel);
    m_csvLabels = std::move(labels);
}

void OutputTable::WriteHeader() {
    if (m_print) {
        std::printf("%*s", 6 + m_timeDecimals, "time");
        for (const std::string& label : m_labels)
            std::printf(" %14s", label.c_str());
        std::putchar('\n');
        FlushOutput();
    }
    if (m_csv != nullptr) {
        std::fputs(CsvField(m_csvTimeLabel).c_str(), m_csv);
        for (const std::string& label : m_csvLabels)
            std::fprintf(m_csv, ",%s", CsvField(label).c_str());
        std::fputc('\n', m_csv);
        std::fflush(m_csv);
    }
}

void OutputTable::AddRow(double time, const std::vector<double>& values) {
    if (m_print) {
        if (OnGrid(time, m_timeDecimals))
            std::printf("%*.*f", 6 + m_timeDecimals, m_timeDecimals, time);
        else
            std::printf("%*.6g", 6 + m_timeDecimals, time);
        for (double value : values)
            std::printf(" %14.6g", value);
        std::putchar('\n');
        FlushOutput();
    }
    // All digits of every value, so that nothing is lost in the file.
    if (m_csv != nullptr) {
        std::fprintf(m_csv, "%.17g", time);
        for (double value : values)
            std::fprintf(m_csv, ",%.17g", value);
        std::fputc('\n', m_csv);
        std::fflush(m_csv);
    }
    ++m_rows;
    m_lastTime = time;
    m_lastValues = values;
}

// A write to a closed pipe fails with EPIPE (the signal is ignored); the
// table stops there rather than lose the file's rows with the process.
void OutputTable::FlushOutput() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return;
    m_print = false;
    m_outputClosed = true;
}

bool OutputTable::Close(std::string& error) {
    if (m_csv == nullptr)
        return true;
    const bool failed = std::ferror(m_csv) != 0;
    const bool closed = std::fclose(m_csv) == 0;
    m_csv = nullptr;
    if (failed || !closed) {
        error = "cannot write '" + m_csvPath + "': " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}
