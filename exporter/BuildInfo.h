// What this build of tarnstats is: its version, the checkout's revision and branch when the build
// was configured ("unknown" without one), who configured it, when (UTC; SOURCE_DATE_EPOCH when set)
// and the compiler. tarnstats_build_info and `tarnstats --version` read it.
#pragma once

#include <string>

namespace Exporter {

struct BuildInfo {
    std::string version;
    std::string revision;
    std::string branch;
    std::string buildUser;
    std::string buildDate;
    std::string compiler;
};

const BuildInfo& Build();

// The exporters' multi-line form:
//   tarnstats, version 1.0.0 (branch: main, revision: 0123456789ab)
//     build user:       user@host
//     build date:       20261209-04:15:00
//     compiler:         g++ 12.2.0
std::string VersionText();

}  // namespace Exporter
