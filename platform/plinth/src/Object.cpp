/*
 * Implements the atomic reference count and a process-wide count of live objects that
 * Testing::LiveObjects reports. Constructors and the destructor adjust the live count; IncRef and
 * DecRef call the hooks only on the 0→1 and 1→0 transitions.
 */
#include "Plinth/Object.h"
#include "Plinth/Testing.h"

namespace Plinth {
namespace {
std::atomic<long> gLiveObjects{0};
}

ObjectImpl::ObjectImpl() noexcept : refCount_(0) { gLiveObjects.fetch_add(1, std::memory_order_relaxed); }

// A copy counts as one more live object and holds no reference.
ObjectImpl::ObjectImpl(const ObjectImpl&) noexcept : Object(), refCount_(0) {
    gLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

ObjectImpl::~ObjectImpl() { gLiveObjects.fetch_sub(1, std::memory_order_relaxed); }

void ObjectImpl::IncRef() const {
    if (refCount_.fetch_add(1, std::memory_order_relaxed) == 0) {
        const_cast<ObjectImpl*>(this)->FirstIncRef(typeid(*this));
    }
}

void ObjectImpl::DecRef() const {
    // acq_rel makes every holder's earlier writes visible before FinalDecRef can delete the
    // object.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const_cast<ObjectImpl*>(this)->FinalDecRef(typeid(*this));
    }
}

std::string ObjectImpl::ToString() { return typeid(*this).name(); }

int ObjectImpl::GetRefCount() const { return refCount_.load(std::memory_order_relaxed); }

void ObjectImpl::FirstIncRef(std::type_info const&) {}

// Deletes through the virtual destructor, which also lowers the live count.
void ObjectImpl::FinalDecRef(std::type_info const&) { delete this; }

long Testing::LiveObjects() noexcept { return gLiveObjects.load(std::memory_order_relaxed); }

}  // namespace Plinth
