// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "dicom/object/ReportError.h"

// One report through ReportError: its level, its format and the value it was given.
struct Report {
    int Level;
    std::string Format;
    uint32_t Value;

    bool operator==(const Report& other) const {
        return Level == other.Level && Format == other.Format && Value == other.Value;
    }

    // The format filled in with the value, as a handler would print it.
    std::string Message() const {
        char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(text, sizeof text, Format.c_str(), Value);
#pragma GCC diagnostic pop
        return text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{" << report.Level << ", \"" << report.Format << "\", " << report.Value << "}";
}

// Installs an ErrorHandler that records every report, from any thread, for as long as it lives.
// An installed handler makes the parsers stop at order faults and large odd lengths.
class ReportLog {
public:
    ReportLog() {
        Clear();
        ErrorHandler = &Record;
    }
    ~ReportLog() { ErrorHandler = nullptr; }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    // Every report, in order.
    static std::vector<Report> All() {
        std::lock_guard<std::mutex> hold(Lock());
        return Reports();
    }

    // The reports of one level, in order.
    static std::vector<Report> AtLevel(int level) {
        std::vector<Report> found;
        for (const Report& report : All())
            if (report.Level == level) found.push_back(report);
        return found;
    }

    // Every report as its handler would print it, in order.
    static std::vector<std::string> Messages() {
        std::vector<std::string> messages;
        for (const Report& report : All())
            messages.push_back(report.Message());
        return messages;
    }

    static void Clear() {
        std::lock_guard<std::mutex> hold(Lock());
        Reports().clear();
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<Report>& Reports() {
        static std::vector<Report> reports;
        return reports;
    }
    static int Record(int level, const char* format, uint32_t value) {
        std::lock_guard<std::mutex> hold(Lock());
        Reports().push_back({level, format, value});
        return 1;
    }
};
