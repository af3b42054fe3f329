// --bench_iterations=N, for profiling: taken off the command line before Google Benchmark reads
// it; every benchmark the caller registers then runs exactly N iterations (0: not given).
#pragma once

#include <cstdlib>
#include <string>

namespace Bench {

inline long TakeIterations(int& argc, char** argv) {
    const std::string flag = "--bench_iterations=";
    long iterations = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, flag.size(), flag) == 0) {
            iterations = std::strtol(arg.c_str() + flag.size(), nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return iterations;
}

}  // namespace Bench
