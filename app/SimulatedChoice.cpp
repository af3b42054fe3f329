// The host choice of a build with the simulator: a host file or the sample host, static, in motion
// or churning.
#include <stdexcept>
#include <string>

#include "sim/SimulatedHost.h"
#include "app/HostChoice.h"
#include "sim/HostFile.h"
#include "tools/ToolError.h"

namespace Tool {
namespace {

// The seed of `option`. THROWS UsageError when it is no whole number from 0 to 2^64 - 1.
uint64_t Seed(const std::string& option, const std::string& text) {
    // Only 1 to 20 decimal digits pass. This refuses "-1" and " 5", which std::stoull would
    // otherwise take, the first wrapping to 2^64 - 1. Twenty digits can still exceed 2^64 - 1, so
    // "18446744073709551616" passes this test and is caught as out_of_range below.
    const bool digits = !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        try {
            return static_cast<uint64_t>(std::stoull(text));
        } catch (const std::out_of_range&) {
        }
    }
    throw UsageError(option + " \"" + text + "\": expected a seed, a whole number from 0 to 18446744073709551615");
}

// What --churn and its settings ask, or nothing. THROWS UsageError for a setting without --churn
// and for --churn beside --inventory (a churning host's agent writes its own).
std::optional<Sim::ChurnSettings> Churn(const GlobalOptions& o, const CLI::App& app) {
    // Without --churn, a churn setting is refused rather than ignored; when several are given, the
    // order of this list decides which one the message names.
    if (app.count("--churn") == 0) {
        for (const char* setting : {"--churn-every", "--churn-rate", "--churn-lag", "--churn-journal"}) {
            if (app.count(setting) != 0) throw UsageError(std::string(setting) + " needs --churn SEED");
        }
        return std::nullopt;
    }
    if (app.count("--inventory") != 0) throw UsageError("--churn: a churning host's agent writes its own inventory; leave out --inventory");
    // Only the seed can be refused past this point; the parser has already range-checked rate, lag
    // and period.
    Sim::ChurnSettings churn;
    churn.options.seed = Seed("--churn", o.churnSeed);
    churn.options.rates = Sim::ChurnRates{}.Scaled(o.churnRate);
    churn.options.agentLag = o.churnLag;
    // --churn-every is in seconds and the period in whole milliseconds, truncated: 0.5 gives 500
    // ms and 2.25 gives 2250 ms, and the option's low end, 0.01, gives 10 ms.
    churn.period = std::chrono::milliseconds(static_cast<long long>(o.churnEvery * 1000));
    churn.journal = o.churnJournal;
    return churn;
}

}  // namespace

const char* const kHostDescription = "a simulated host";

void AddHostOptions(CLI::App& app, GlobalOptions& o) {
    app.add_option("--host", o.hostFile, "Read the host from a host description file instead of the built-in sample host")
        ->type_name("FILE");
    app.add_option("--inventory", o.inventoryFile, "Take the VMs from this inventory file instead of the host's own")
        ->type_name("FILE");
    app.add_option("--motion", o.motionSeed,
                   "Move the simulated host's values at every sample, reproducibly from SEED (a host file may ask "
                   "for motion itself; without either the host is static)")
        ->type_name("SEED");
    app.add_option("--churn", o.churnSeed,
                   "Change the simulated host's objects as well as its values, reproducibly from SEED: VMs power off and "
                   "on, migrate, disks come and go, vNICs reconnect, paths die, LUNs appear")
        ->type_name("SEED");
    app.add_option("--churn-every", o.churnEvery, "Take a churn step every SECONDS, while the host is read (default: one per sample)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.01, 86400.0));
    app.add_option("--churn-rate", o.churnRate, "Multiply every churn rate by FACTOR (default 1)")
        ->type_name("FACTOR")
        ->check(CLI::Range(0.0, 1000.0));
    app.add_option("--churn-lag", o.churnLag, "Steps the simulated agent's inventory lags the kernel (default 2)")
        ->type_name("STEPS")
        ->check(CLI::Range(0u, 1000u));
    app.add_option("--churn-journal", o.churnJournal, "Write the churning host's ground truth, a JSON line per step, to FILE")
        ->type_name("FILE");
}

std::unique_ptr<Client::HostSource> OpenHost(const GlobalOptions& o, const CLI::App& app) {
    Sim::Host host;
    if (app.count("--host") == 0) {
        host = Sim::SampleHost();
    } else {
        if (o.hostFile.empty()) throw UsageError("--host needs a file name");
        try {
            host = Sim::LoadHostFile(o.hostFile);
        } catch (const Sim::HostFileError& e) {
            throw UsageError(e.what());
        }
    }
    // The host is loaded in full before either seed is checked, so a refused host file is reported
    // ahead of a bad --motion or --churn seed. Without --motion, no command-line seed is passed.
    const std::optional<uint64_t> seed = app.count("--motion") ? std::optional<uint64_t>(Seed("--motion", o.motionSeed)) : std::nullopt;
    const std::optional<Sim::ChurnSettings> churn = Churn(o, app);
    try {
        return std::make_unique<Sim::SimulatedHost>(host, o.inventoryFile, seed, churn);
    } catch (const std::invalid_argument& e) {
        throw UsageError((o.hostFile.empty() ? std::string("the sample host") : o.hostFile) + ": " + e.what());
    } catch (const std::runtime_error& e) {
        throw UsageError(e.what());
    }
}

}  // namespace Tool
