// Test helpers: faults for the in-memory tree (header only: the tree's own tests use it too).
#pragma once

#include <string>
#include <utility>

#include "sim/Tree.h"

namespace TestSupport {

// A fault of `op` on every path of `node`, firing `times` times (-1: every time).
inline Sim::Fault MakeFault(Sim::Op op, unsigned node, Sim::Fault::Kind kind = Sim::Fault::Kind::ThrowKeel,
                            std::string text = "injected fault", long times = -1) {
    Sim::Fault f;
    f.op = op;
    f.node = node;
    f.kind = kind;
    f.text = std::move(text);
    f.times = times;
    return f;
}

// A fault of `op` on `node` at `path` only.
inline Sim::Fault PathFault(Sim::Op op, unsigned node, Sim::Path path, std::string text,
                            Sim::Fault::Kind kind = Sim::Fault::Kind::ThrowKeel) {
    Sim::Fault f = MakeFault(op, node, kind, std::move(text));
    f.anyPath = false;
    f.path = std::move(path);
    return f;
}

}  // namespace TestSupport
