// `tarnstats check`: the host's node hashes against the compiled-in schema's.
#include "Keel/KeelException.h"
#include "client/SchemaCheck.h"
#include "tools/Command.h"
#include "tools/ToolError.h"

namespace Tool {

using Client::CheckSchema;
using Client::MismatchText;
using Client::NodesTheLibraryReads;
using Client::SchemaMismatch;

// Returns kExitNoValue when CheckSchema throws a KeelException, kExitOk when nothing differs and
// kExitMismatch otherwise; each mismatch gets its own line on `out` before the summary line.
int RunCheck(std::ostream& out, std::ostream& err) {
    std::vector<SchemaMismatch> mismatches;
    try {
        // Only a KeelException is read as the host publishing no node hashes; any other exception
        // goes on to main.
        mismatches = CheckSchema();
    } catch (const Keel::Lib::KeelException& e) {
        err << "tarnstats: the host publishes no node hashes: " << e.what() << '\n';
        return kExitNoValue;
    }
    for (const auto& m : mismatches) out << MismatchText(m) << '\n';
    // Both summary lines count the nodes the library reads, e.g. 2 mismatches among 40 such nodes
    // print "2 of 40 nodes the library reads differ…".
    const std::size_t nodes = NodesTheLibraryReads().size();
    if (mismatches.empty()) {
        out << "the host matches: all " << nodes << " nodes the library reads have the compiled-in hashes\n";
        return kExitOk;
    }
    out << mismatches.size() << " of " << nodes << " nodes the library reads differ from the compiled-in schema\n";
    return kExitMismatch;
}

namespace {

// Check has no options of its own, so the subcommand is left untouched and the runner only passes
// on the context's streams.
Runner BindCheck(CLI::App&) {
    return [](Context& c) { return RunCheck(c.out, c.err); };
}

}  // namespace

const Command kCheckCommand{"check", "Compare the host's sysinfo node hashes with the compiled-in schema's", true, false,
                            BindCheck};

}  // namespace Tool
