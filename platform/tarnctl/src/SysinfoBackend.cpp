// The process-wide slot of the installed backend.
#include "TarnCtl/SysinfoBackend.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace TarnCtl {
namespace Util {

namespace {
std::mutex gInstallMutex;
std::shared_ptr<Sysinfo::Backend> gInstalled;             // keeps the installed backend alive
std::atomic<const Sysinfo::Backend*> gCurrent{nullptr};  // what accessors bind to
}  // namespace

Sysinfo::Backend::~Backend() = default;

void Sysinfo::Backend::Install(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    gCurrent.store(backend.get(), std::memory_order_release);
    gInstalled = std::move(backend);
}

std::shared_ptr<Sysinfo::Backend> Sysinfo::Backend::Installed() {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    return gInstalled;
}

const Sysinfo::Backend* Sysinfo::Backend::Current() noexcept { return gCurrent.load(std::memory_order_acquire); }

}  // namespace Util
}  // namespace TarnCtl
