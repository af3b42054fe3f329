// Kernel crossing of the in-memory sysinfo tree: the file the operations read through.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "TreeImpl.h"

namespace Sim {
namespace detail {

namespace {

[[noreturn]] void Failed(const char* what) {
    throw std::runtime_error(std::string("sysinfo tree kernel crossing: ") + what + ": " + std::strerror(errno));
}

}  // namespace

Crossing::~Crossing() { Close(); }

// Calling Open again while open does nothing. It prefers an anonymous memory file and falls back
// to an unnamed file under /tmp. If both fail, it throws with the errno text.
void Crossing::Open() {
    if (fd_ >= 0) {
        return;
    }
    int fd = memfd_create("sysinfo-tree", MFD_CLOEXEC);
    if (fd < 0) {
        fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);  // kernels or emulators without memfd
    }
    if (fd < 0) {
        Failed("no file");
    }
    fd_ = fd;
    // end_ is the offset of the next append; a new file starts empty.
    end_ = 0;
}

void Crossing::Close() noexcept {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    end_ = 0;
}

// Writes at the current end and returns the offset where the data begins: appending 8 bytes at end
// 24 returns 24, and end becomes 32. Short writes are continued and EINTR retried; a zero-byte
// write counts as failure, so the loop cannot spin.
uint64_t Crossing::Append(const void* data, std::size_t n) {
    const uint64_t at = end_;
    const char* from = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t wrote = pwrite(fd_, from + done, n - done, static_cast<off_t>(at + done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            Failed("write");
        }
        done += static_cast<std::size_t>(wrote);
    }
    end_ += n;
    return at;
}

void Crossing::Read(void* to, std::size_t n, uint64_t at) const {
    // The counter is bumped before the read, so failed reads are counted too.
    count_.fetch_add(1, std::memory_order_relaxed);
    ssize_t got;
    do {
        got = pread(fd_, to, n, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    // Anything but exactly n bytes is a failure, so a short read never leaves the buffer half
    // filled unnoticed.
    if (got < 0 || static_cast<std::size_t>(got) != n) {
        Failed("read");
    }
}

}  // namespace detail

// With the crossing off, nothing is written and mirrorAt is left unchanged. A list with any names
// mirrors its names, joined with no separator. Otherwise it mirrors its numbers as raw unsigned
// long long values in host byte order.
void Tree::Impl::MirrorList(detail::InstanceList& list) {
    if (!crossing.On()) {
        return;
    }
    if (!list.names.empty()) {
        std::string bytes;
        bytes.reserve(list.nameBytes);
        for (const std::string& name : list.names) {
            bytes += name;
        }
        list.mirrorAt = crossing.Append(bytes.data(), bytes.size());
    } else {
        list.mirrorAt = crossing.Append(list.numbers.data(), list.numbers.size() * sizeof(unsigned long long));
    }
}

// mirrorAt is set only while the crossing is on.
void Tree::Impl::MirrorRecord(detail::Record& record) {
    if (crossing.On()) {
        record.mirrorAt = crossing.Append(record.bytes.data(), record.bytes.size());
    }
}

// First appends one 8-byte descriptor per node in node order, so in a file empty beforehand node
// n's descriptor starts at 8n. Then it mirrors the lists and records of each node that has a
// store.
void Tree::Impl::MirrorAll() {
    for (std::size_t node = 0; node < nodes.size(); ++node) {
        const NodeInfo& info = nodes[node];
        unsigned char descriptor[8] = {};
        std::memcpy(descriptor, &info.outputSize, sizeof info.outputSize);
        // Byte 4 holds the flags: bit 0 for a leaf, bit 1 for an instance node and bit 2 for
        // integer keys. An integer instance node that is not a leaf gives 6.
        descriptor[4] = static_cast<unsigned char>(info.isLeaf | info.isInstance << 1 | info.isIntegerInstance << 2);
        crossing.Append(descriptor, sizeof descriptor);
    }
    for (const auto& store : stores) {
        if (!store) continue;
        store->children.ForEach([this](detail::InstanceList& list) { MirrorList(list); });
        store->records.ForEach([this](detail::Record& record) { MirrorRecord(record); });
    }
}

}  // namespace Sim
