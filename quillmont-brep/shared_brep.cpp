#include "quillmont-brep/shared_brep.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include "quillmont/fault.hpp"

namespace quillmont {

namespace {

using Count = std::atomic<std::uint64_t>;
static_assert(sizeof(Count) == 8 && Count::is_always_lock_free,
              "the shared counts are plain lock-free 64-bit words");
static_assert(alignof(TrimmedBrep) <= kSharedBrepBodyOffset,
              "the body must fit 16 bytes into its allocation");

constexpr std::size_t kAlign = kSharedBrepBodyOffset;
constexpr std::size_t kAllocation =
    (kSharedBrepBodyOffset + sizeof(TrimmedBrep) + kAlign - 1) / kAlign * kAlign;

// A count past this is a reference leak in a loop, not a real holder count: refuse it before
// the counter could wrap.
constexpr std::uint64_t kMaxStrong = std::uint64_t{1} << 62;

std::byte* block_of(const TrimmedBrep* body) {
    return reinterpret_cast<std::byte*>(const_cast<TrimmedBrep*>(body)) - kSharedBrepBodyOffset;
}
Count& strong_of(const TrimmedBrep* body) {
    return *std::launder(reinterpret_cast<Count*>(block_of(body)));
}
Count& weak_of(const TrimmedBrep* body) {
    return *std::launder(reinterpret_cast<Count*>(block_of(body) + sizeof(Count)));
}

void drop_weak(const TrimmedBrep* body) noexcept {
    // acq_rel rather than release plus an acquire fence on the last drop: the same order,
    // and one that ThreadSanitizer understands.
    if (weak_of(body).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::byte* block = block_of(body);
    std::launder(reinterpret_cast<Count*>(block + sizeof(Count)))->~Count();
    std::launder(reinterpret_cast<Count*>(block))->~Count();
    std::free(block);
}

}  // namespace

void brep_acquire(const TrimmedBrep* body) {
    if (!body) return;
    const std::uint64_t before = strong_of(body).fetch_add(1, std::memory_order_relaxed);
    if (before >= kMaxStrong) {
        strong_of(body).fetch_sub(1, std::memory_order_relaxed);
        throw InternalFault("shared body: reference count overflow");
    }
}

void brep_release(const TrimmedBrep* body) noexcept {
    if (!body) return;
    // The last strong reference: every other holder's reads happen before the destruction.
    if (strong_of(body).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const_cast<TrimmedBrep*>(body)->~TrimmedBrep();
    drop_weak(body);
}

SharedBrep::SharedBrep(const SharedBrep& other) : body_(other.body_) { brep_acquire(body_); }

SharedBrep::~SharedBrep() { brep_release(body_); }

SharedBrep SharedBrep::make(TrimmedBrep&& body) {
    void* raw = std::aligned_alloc(kAlign, kAllocation);
    if (!raw) throw std::bad_alloc();
    auto* block = static_cast<std::byte*>(raw);
    new (block) Count(1);
    new (block + sizeof(Count)) Count(1);  // the implicit weak reference of the strong ones
    TrimmedBrep* placed = nullptr;
    try {
        placed = new (block + kSharedBrepBodyOffset) TrimmedBrep(std::move(body));
    } catch (...) {
        std::free(raw);
        throw;
    }
    return SharedBrep(placed);
}

SharedBrep SharedBrep::adopt(const TrimmedBrep* body) noexcept { return SharedBrep(body); }

SharedBrep SharedBrep::acquire(const TrimmedBrep* body) {
    brep_acquire(body);
    return SharedBrep(body);
}

std::uint64_t SharedBrep::strong_count() const noexcept {
    return body_ ? strong_of(body_).load(std::memory_order_acquire) : 0;
}

std::uint64_t SharedBrep::weak_count() const noexcept {
    return body_ ? weak_of(body_).load(std::memory_order_acquire) : 0;
}

}  // namespace quillmont
