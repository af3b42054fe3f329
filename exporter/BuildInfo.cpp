/*
 * Holds this build's identity, filled once from the TARNSTATS_* macros and the compiler's version,
 * and formats it as the multi-line version text.
 */
#include "exporter/BuildInfo.h"

namespace Exporter {

const BuildInfo& Build() {
    // This function-local static is built on the first call and shared afterwards; the compiler's
    // name is joined to its version by string-literal concatenation.
    static const BuildInfo build{TARNSTATS_VERSION,    TARNSTATS_REVISION, TARNSTATS_BRANCH, TARNSTATS_BUILD_USER,
                                 TARNSTATS_BUILD_DATE,
#ifdef __clang__
                                 "clang " __clang_version__
#else
                                 "g++ " __VERSION__
#endif
    };
    return build;
}

std::string VersionText() {
    const BuildInfo& b = Build();
    return "tarnstats, version " + b.version + " (branch: " + b.branch + ", revision: " + b.revision + ")\n" +
           "  build user:       " + b.buildUser + "\n" + "  build date:       " + b.buildDate + "\n" +
           "  compiler:         " + b.compiler + "\n";
}

}  // namespace Exporter
