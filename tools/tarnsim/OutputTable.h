#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Rows of output as the run produces them: a table on standard output and,
// when asked for, a CSV file. Each row is flushed as it is written, so a run
// that is interrupted or fails keeps every row it showed. Once standard
// output is closed (the reader of a pipe went away), the table is no longer
// printed and the file goes on alone.
class OutputTable {
public:
    OutputTable(std::vector<std::string> labels, int timeDecimals, bool print);
    ~OutputTable();
    OutputTable(const OutputTable&) = delete;
    OutputTable& operator=(const OutputTable&) = delete;

    // Creates the file before the run, so that a path that cannot be
    // written is refused before any work is done.
    bool OpenCsv(const std::string& path, std::string& error);
    // The CSV header's names, when they differ from the table's.
    void SetCsvLabels(std::string timeLabel, std::vector<std::string> labels);
    void WriteHeader();
    void AddRow(double time, const std::vector<double>& values);
    bool Empty() const { return m_rows == 0; }
    bool HasCsv() const { return m_csv != nullptr; }
    bool OutputClosed() const { return m_outputClosed; }
    double LastTime() const { return m_lastTime; }
    const std::vector<double>& LastValues() const { return m_lastValues; }
    // Closes the CSV file; false when any of it could not be written.
    bool Close(std::string& error);

private:
    void FlushOutput();

    std::vector<std::string> m_labels;
    std::string m_csvTimeLabel = "time";
    std::vector<std::string> m_csvLabels;
    int m_timeDecimals;
    bool m_print;
    bool m_outputClosed = false;
    std::FILE* m_csv = nullptr;
    std::string m_csvPath;
    size_t m_rows = 0;
    double m_lastTime = 0;
    std::vector<double> m_lastValues;
};
