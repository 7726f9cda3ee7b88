/*
 * Reduces samples to a median, turns seconds and bytes into short text, and prints the finished
 * figures as one aligned table. The benchmarks call the first two steps while building their
 * figures; printing comes last, because the column widths depend on all the rows.
 */
#include "Figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

// Takes a copy, so sorting leaves the caller's samples in their order.
std::optional<double> median(std::vector<double> samples) {
    if (samples.empty()) {
        return std::nullopt;
    }
    std::sort(samples.begin(), samples.end());
    const auto middle = samples.size() / 2;
    // For 4, 1, 3, 2 the sorted middle index is 2, giving (2 + 3) / 2 = 2.5; for three samples it
    // is index 1 alone.
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

std::string formatSeconds(double seconds) {
    struct Unit {
        double scale;
        const char* name;
    };
    if (seconds == 0) {
        return "0 s";
    }
    static constexpr Unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}};
    for (const auto& unit : units) {
        // Units run from large to small, so the first that fits wins: 0.0382 s skips "s" and
        // becomes "38.2 ms". The last unit takes whatever is left, so 4e-10 s still prints, as
        // "0.40 ns".
        if (seconds >= unit.scale || unit.scale == 1e-9) {
            char text[32];
            const double value = seconds / unit.scale;
            std::snprintf(text, sizeof text,
                          value < 10    ? "%.2f %s"
                          : value < 100 ? "%.1f %s"
                                        : "%.0f %s",
                          value, unit.name);
            return text;
        }
    }
    return {};
}

std::string formatMebibytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

void printTable(const Figures& figures) {
    // The starting widths are the lengths of the headings "figure", "median" and "floor", so a
    // column is never narrower than its heading.
    std::size_t nameWidth = 6, valueWidth = 6, floorWidth = 5;
    for (const auto& figure : figures) {
        nameWidth = std::max(nameWidth, figure.name.size());
        valueWidth = std::max(valueWidth, figure.value.size());
        floorWidth = std::max(floorWidth, figure.floor.size());
    }
    const auto row = [&](const std::string& name, const std::string& value,
                         const std::string& floor, const std::string& ratio,
                         const std::string& note) {
        // Names are aligned left and numbers right. The `*` widths are read as int, which is why
        // the sizes are cast.
        std::printf("%-*s  %*s  %*s  %7s  %s\n", static_cast<int>(nameWidth), name.c_str(),
                    static_cast<int>(valueWidth), value.c_str(), static_cast<int>(floorWidth),
                    floor.c_str(), ratio.c_str(), note.c_str());
    };
    row("figure", "median", "floor", "ratio", "");
    row(std::string(nameWidth, '-'), std::string(valueWidth, '-'), std::string(floorWidth, '-'),
        "-------", "");
    for (const auto& figure : figures) {
        std::string ratio;
        if (figure.ratio) {
            char text[16];
            std::snprintf(text, sizeof text, "%.1fx", *figure.ratio);
            ratio = text;
        }
        row(figure.name, figure.value, figure.floor, ratio, figure.note);
    }
    std::fflush(stdout);
}

}  // namespace bench
