/*
 * Tests Plinth's intrusive reference counting. Ref handles and RefVector entries each hold one
 * count on an ObjectImpl, and the object is deleted when the last holder lets go. Probe counts its
 * destructions through a shared int, so each test can check exactly when objects die.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Plinth/Object.h"
#include "Plinth/Ref.h"
#include "Plinth/Testing.h"

namespace {

struct Probe : Plinth::ObjectImpl {
    explicit Probe(int* deaths) : deaths_(deaths) {}
    ~Probe() override { ++*deaths_; }
    int* deaths_;
};
struct DerivedProbe : Probe {
    using Probe::Probe;
};

TEST(RefCounting, EachHandleHoldsOneReferenceAndTheLastDestroys) {
    int deaths = 0;
    const long before = Plinth::Testing::LiveObjects();
    auto* p = new Probe(&deaths);
    EXPECT_EQ(p->GetRefCount(), 0);
    EXPECT_EQ(Plinth::Testing::LiveObjects(), before + 1);
    {
        Plinth::Ref<Probe> a(p);
        Plinth::Ref<Probe> b = a;
        Plinth::Ref<Probe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(p->GetRefCount(), 2);
        // Self-assignment must neither drop nor add a count.
        c = c;
        EXPECT_EQ(p->GetRefCount(), 2);
        c.Reset();
        a.Assign(p);  // takes the new reference before releasing the old
        EXPECT_EQ(p->GetRefCount(), 1);
        Plinth::Ref<Probe> copied(new Probe(*p));  // a copy starts without references
        EXPECT_EQ(copied->GetRefCount(), 1);
        c = copied;
        // The copy's count goes from 2 to 1. It dies at the next Assign, and p and the new probe
        // die at the scope's end, making 3 deaths in all.
        copied.Assign(new Probe(&deaths));  // the copy survives in c
        EXPECT_EQ(c->GetRefCount(), 1);
        EXPECT_EQ(deaths, 0);
        c.Assign(nullptr);
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(Plinth::Testing::LiveObjects(), before);
}

TEST(RefCounting, ConvertingCopiesAndVectors) {
    int deaths = 0;
    {
        Plinth::Ref<DerivedProbe> d(new DerivedProbe(&deaths));
        Plinth::Ref<Probe> base = d;
        Plinth::RefVector<Probe> list;
        list.Append(new Probe(&deaths));
        list.push_back(base);
        // d, base and the list's entry are the three holders of the one derived object.
        EXPECT_EQ(base->GetRefCount(), 3);
        Plinth::RefVector<Probe> copy = list;
        EXPECT_EQ(list[0]->GetRefCount(), 2);
        copy.clear();
        list.erase(list.begin());
        // The appended probe lost its last holder with the erase; the derived one dies when d,
        // base and list go at the scope's end.
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}

TEST(RefCounting, ConcurrentCopiesKeepTheCountExact) {
    int deaths = 0;
    Plinth::Ref<Probe> shared(new Probe(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) Plinth::Ref<Probe> local = shared;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared->GetRefCount(), 1);
    EXPECT_EQ(deaths, 0);
}

}  // namespace
