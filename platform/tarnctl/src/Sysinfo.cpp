// The sysinfo accessor of the bundled kernel control library: keeps the path and hands every
// operation to the installed backend.
#include "TarnCtl/Sysinfo.h"

#include <utility>

#include "Keel/KeelException.h"
#include "TarnCtl/SysinfoBackend.h"

namespace TarnCtl {
namespace Util {

// The backend read here is kept as a raw pointer for the accessor's whole life, so every later
// call goes to it even if another backend is installed afterwards.
Sysinfo::Sysinfo(unsigned int node) : backend_(Backend::Current()), node_(node) {
    if (backend_ == nullptr) {
        throw Keel::Lib::KeelException("Bind of sysinfo node " + std::to_string(node) +
                                       " with path []: no sysinfo tree installed");
    }
    // If Bind throws, the constructor fails and no accessor exists to be used.
    backend_->Bind(node);
}

Sysinfo::~Sysinfo() = default;

void Sysinfo::Push(bool isInteger, uint64_t number, std::string* text) {
    // Once eight keys are stored, no further key is kept: the backend is told a count one past the
    // maximum, and overflow_ makes PathCount report that count from then on. A ninth key therefore
    // makes every later List and Get see nine keys, which is more than the deepest path.
    if (overflow_ || count_ == kMaxPathKeys) {
        backend_->AddInstancePath(node_, nullptr, kMaxPathKeys + 1);
        overflow_ = true;
        return;
    }
    // The slot past the current count is written before the backend call, but count_ grows only
    // after AddInstancePath returns, so a throw leaves the visible path as it was.
    Key& key = path_[count_];
    key.isInteger = isInteger;
    key.number = number;
    if (text != nullptr) {
        key.text = std::move(*text);
    } else {
        key.text.clear();
    }
    backend_->AddInstancePath(node_, path_, count_ + 1);
    ++count_;
}

void Sysinfo::AddInstancePath(std::string key) { Push(false, 0, &key); }

void Sysinfo::AddInstancePath(long long key) { Push(true, static_cast<uint64_t>(key), nullptr); }

void Sysinfo::AddInstancePath(unsigned long long key) { Push(true, key, nullptr); }

void Sysinfo::SetInstance(unsigned long long key) {
    const Key single{true, key, {}};
    // The backend checks the current path and the new key before anything here changes, so a throw
    // leaves path_, count_ and overflow_ untouched.
    backend_->SetInstance(node_, single, path_, PathCount());
    path_[0].isInteger = true;
    path_[0].number = key;
    path_[0].text.clear();
    // Deeper slots keep their old keys, but a count of one hides them, and clearing overflow_ ends
    // any overflowed state.
    count_ = 1;
    overflow_ = false;
}

// PathCount, not count_, is passed, so an overflowed path reaches the backend as too long even
// though only eight keys are stored.
void Sysinfo::List(std::vector<std::string>& instances) { backend_->List(node_, path_, PathCount(), instances); }

void Sysinfo::List(std::vector<unsigned long long>& instances) {
    backend_->List(node_, path_, PathCount(), instances);
}

void Sysinfo::Get(void* buffer, unsigned int size) { backend_->Get(node_, path_, PathCount(), buffer, size); }

}  // namespace Util
}  // namespace TarnCtl
