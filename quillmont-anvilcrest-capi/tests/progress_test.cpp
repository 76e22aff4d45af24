/*
 * Checks how PhaseNameCache passes stage reports on to a C callback, with a name pointer that
 * stays the same within a stage.
 */
#include <gtest/gtest.h>

#include "quillmont-anvilcrest-capi/progress.hpp"

namespace quillmont::anvilcrest::capi {
namespace {

struct Seen {
    // Holds both the pointer, to compare identity, and a copy of the text, which can still be read
    // after the cache is gone.
    std::vector<std::tuple<const char*, std::string, std::size_t, std::size_t, void*>> calls;
};

void record(const char* phase, std::size_t done, std::size_t total, void* user) {
    static_cast<Seen*>(user)->calls.emplace_back(phase, phase, done, total, user);
}

TEST(PhaseNameCache, OneTextPerStageInReportOrder) {
    Seen seen;
    {
        PhaseNameCache sink(record, &seen);
        ProgressSink& s = sink;
        s.report({"meshing", 0, 2});
        s.report({"meshing", 1, 2});
        s.report({"facing", 0, 5});
        s.report(StageProgress{std::string_view("bad\0name", 8), 0, 1});
    }
    ASSERT_EQ(seen.calls.size(), 4u);
    EXPECT_EQ(std::get<0>(seen.calls[0]), std::get<0>(seen.calls[1]));  // the same pointer
    EXPECT_NE(std::get<0>(seen.calls[0]), std::get<0>(seen.calls[2]));
    EXPECT_EQ(std::get<1>(seen.calls[1]), "meshing");
    EXPECT_EQ(std::get<2>(seen.calls[1]), 1u);
    EXPECT_EQ(std::get<1>(seen.calls[2]), "facing");
    EXPECT_EQ(std::get<3>(seen.calls[2]), 5u);
    EXPECT_EQ(std::get<1>(seen.calls[3]), "phase");
    EXPECT_EQ(std::get<4>(seen.calls[0]), &seen);
}

TEST(PhaseNameCache, NullCallbackAndNullUser) {
    PhaseNameCache quiet(nullptr, reinterpret_cast<void*>(1));
    quiet.report({"meshing", 0, 1});  // nothing to call, nothing kept
    // Static, so that the lambda needs no capture and converts to a function pointer. Starting
    // non-null shows that the callback ran.
    static void* got = reinterpret_cast<void*>(1);
    PhaseNameCache sink([](const char*, std::size_t, std::size_t, void* user) { got = user; },
                        nullptr);
    sink.report({"welding", 0, 1});
    EXPECT_EQ(got, nullptr);
}

}  // namespace
}  // namespace quillmont::anvilcrest::capi
