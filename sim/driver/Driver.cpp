/*
 * Turns a host description into a simulated sysinfo tree and installs it. Each public loader
 * builds a Sim::Host, and Load turns that host into a tree, adds the metadata records and installs
 * it. LoadHost chooses the loader from a name, and it also runs when the library is loaded, from
 * the environment.
 */
#include "tarnstats-sim/Driver.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "sim/Host.h"
#include "sim/HostFile.h"
#include "sim/MetadataRecords.h"
#include "sim/Tree.h"

namespace TarnstatsSim {
namespace {

void Load(const Sim::Host& host) {
    std::shared_ptr<Sim::Tree> tree;
    try {
        tree = Sim::BuildTree(host);
    } catch (const std::invalid_argument& e) {
        // The host model's refusal is rethrown as runtime_error with a prefix, which matches what
        // the header promises.
        throw std::runtime_error(std::string("the host model refuses the host: ") + e.what());
    }
    // The metadata records are added before Install, so an accessor never sees a tree without
    // them.
    Sim::AddMetadataRecords(*tree);
    Sim::Install(tree);
}

// Loads the host of TARNSTATS_SIM_HOST when the driver is loaded into a program.
__attribute__((constructor)) void LoadFromEnvironment() {
    const char* named = std::getenv("TARNSTATS_SIM_HOST");
    // An unset or empty variable loads nothing.
    if (named == nullptr || *named == '\0') return;
    try {
        LoadHost(named);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnstats-sim: %s\n", e.what());
    }
}

}  // namespace

void LoadSampleHost() { Load(Sim::SampleHost()); }

void LoadGeneratedHost(unsigned vms) {
    Sim::ScaleShape shape;
    shape.vms = vms;
    Load(Sim::ScaleHost(shape));
}

void LoadHostFile(const std::string& path) {
    // Warnings from the host file are collected here and then dropped.
    std::ostringstream warnings;
    Sim::Host host;
    try {
        host = Sim::LoadHostFile(path, warnings);
    } catch (const Sim::HostFileError& e) {
        throw std::runtime_error(e.what());
    }
    Load(host);
}

void LoadHost(const std::string& host) {
    const std::string generated = "generated:";
    if (host == "sample") {
        LoadSampleHost();
    } else if (host.compare(0, generated.size(), generated) == 0) {
        const std::string count = host.substr(generated.size());
        // Allowing at most six digits keeps N at 999999 or below, so stoul can neither overflow
        // nor throw. For example, "generated:12" loads 12 VMs, while "generated:" and
        // "generated:-1" are rejected.
        if (count.empty() || count.size() > 6 || count.find_first_not_of("0123456789") != std::string::npos) {
            throw std::runtime_error("\"" + host + "\": expected generated:N with N from 0 to 999999");
        }
        LoadGeneratedHost(static_cast<unsigned>(std::stoul(count)));
    } else {
        LoadHostFile(host);
    }
}

void Unload() { Sim::Install(nullptr); }

}  // namespace TarnstatsSim
