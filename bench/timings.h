#pragma once

// The figures every benchmark prints of a list of timings in milliseconds.

#include <algorithm>
#include <cstdio>
#include <vector>

inline double median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// "what: median 1.23 ms, worst 4.56 ms (100)".
inline void report(const char* what, const std::vector<double>& ms) {
    std::printf("%s: median %.2f ms, worst %.2f ms (%zu)\n", what, median(ms),
                *std::max_element(ms.begin(), ms.end()), ms.size());
}
