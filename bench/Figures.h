#pragma once

// The benchmarks' results and the one table they are printed in.

#include <optional>
#include <string>
#include <vector>

namespace bench {

// One line of the table: a measured value, and the floor it is compared with where there is one.
// A figure that could not be measured says why in place of its value.
struct Figure {
    std::string name;
    std::string value;            // the median, with its unit
    std::string floor;            // what the value is compared with, or empty
    std::optional<double> ratio;  // value / floor
    std::string note;

    static Figure notMeasured(std::string name, std::string why) {
        return {std::move(name), "not measured", {}, {}, std::move(why)};
    }
};

using Figures = std::vector<Figure>;

// The median of the samples; the mean of the middle two for an even count. None when empty.
std::optional<double> median(std::vector<double> samples);

// A duration in seconds as text in a fitting unit: "412 ns", "38.2 us", "1.25 ms", "2.01 s".
std::string formatSeconds(double seconds);
std::string formatMebibytes(double bytes);

void printTable(const Figures& figures);

}  // namespace bench
