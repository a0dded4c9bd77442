#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Rows of output: the time and one value per chosen variable.
class OutputTable {
public:
    explicit OutputTable(std::vector<std::string> labels);

    void AddRow(double time, std::vector<double> values);
    bool Empty() const { return m_times.empty(); }
    double LastTime() const { return m_times.back(); }

    void Print(std::FILE* out) const;
    // Values with all their digits, so that nothing is lost in the file.
    bool WriteCsv(const std::string& path, std::string& error) const;

private:
    std::vector<std::string> m_labels;
    std::vector<double> m_times;
    std::vector<std::vector<double>> m_rows;
};
