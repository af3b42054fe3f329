// The simulator as a driver: loads a simulated host into the stand-in of the kernel control
// library, so that a program written for a host's management agent runs off-host. Every sysinfo
// accessor bound after a load reads the loaded host (with the stats' metadata records) until the
// next load or Unload.
//
// Preloaded (LD_PRELOAD=libtarnstats-sim.so), the driver loads the host that the environment
// variable TARNSTATS_SIM_HOST names before the program's main: "sample", "generated:N" (N VMs) or
// the path of a host file (docs/host-format.md); a host it cannot load is written to stderr as one
// line "tarnstats-sim: ..." and nothing is loaded.
//
// Throws: std::runtime_error with one line saying what is wrong (a host file's message names the
// file, line and column), and std::bad_alloc.
// Threads: a load replaces the host for accessors bound afterwards; do not load while another
// thread binds accessors.
#pragma once

#include <string>

namespace TarnstatsSim {

// The embedded sample host: 6 VMs with their vCPUs, disks and vNICs, LUNs, adapters, paths, pNICs.
void LoadSampleHost();
// A generated host of `vms` VMs (2 vCPUs, 4 virtual disks and 2 vNICs each) with 256 LUNs, 16
// storage adapters, 512 paths and 16 pNICs.
void LoadGeneratedHost(unsigned vms);
// The host described by the host file at `path`.
void LoadHostFile(const std::string& path);
// Loads the host that `host` names as TARNSTATS_SIM_HOST does.
void LoadHost(const std::string& host);
// No host: every accessor bound afterwards fails ("no sysinfo tree installed").
void Unload();

}  // namespace TarnstatsSim
