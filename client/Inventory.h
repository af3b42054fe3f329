// The inventory file: what only the management agent knows of its VMs, written by the agent for
// the front ends (docs/inventory.md describes the format).
//
//   {"vms": [{"moid": "vm-101", "name": "web01", "worldIds": [1001], "worldGroupId": 2001,
//             "vnicPorts": [50331649]}]}
//
// "moid" and "worldGroupId" are required, the rest optional; numbers are whole numbers from 0 to
// 2^63 - 1. Moids and world group ids are unique; a vNIC port belongs to one VM at most.
// Throws: InventoryError, whose what() is one line "SOURCE: MESSAGE" saying what is wrong and
// where ("vms[1].worldGroupId: expected a whole number", "vNIC port 7 is given to vm-1 and
// vm-2"); nothing else but std::bad_alloc.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "client/HostObjects.h"

namespace Client {

class InventoryError : public std::runtime_error {
public:
    explicit InventoryError(const std::string& message) : std::runtime_error(message) {}
};

// The VMs of an inventory held in memory; `source` names it in messages.
std::vector<Vm> ParseInventory(const std::string& text, const std::string& source);

// The VMs of the inventory file at `path`. THROWS InventoryError also when it cannot be read.
std::vector<Vm> LoadInventory(const std::string& path);

}  // namespace Client
