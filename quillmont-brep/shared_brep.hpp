#pragma once
// The shared body: one allocation holding the strong count and the weak count (two atomic
// 64-bit counts, in this order) followed by the body, 16 bytes in. Both libraries compile this
// definition; a body crosses between them as the bare pointer to the body, and either side
// takes and drops references on the same counts. A shared body is never changed.
//
// The last strong release destroys the body and then gives up the implicit weak reference;
// the allocation is freed when the weak count reaches zero. Memory comes from and goes back to
// the C library's allocator, which both libraries share in one process.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

// Offset of the body inside its shared allocation.
inline constexpr std::size_t kSharedBrepBodyOffset = 16;

class SharedBrep {
public:
    SharedBrep() = default;
    SharedBrep(const SharedBrep& other);
    SharedBrep(SharedBrep&& other) noexcept : body_(std::exchange(other.body_, nullptr)) {}
    SharedBrep& operator=(SharedBrep other) noexcept {  // copies are made by the parameter
        std::swap(body_, other.body_);
        return *this;
    }
    ~SharedBrep();

    // A new allocation holding the body, with one strong reference (this one).
    static SharedBrep make(TrimmedBrep&& body);

    // Adopts one strong reference that the pointer carries (from into_raw, or handed in by the
    // other library); null gives an empty handle.
    static SharedBrep adopt(const TrimmedBrep* body) noexcept;
    // Takes a new strong reference on a body pointer that someone else holds a reference to.
    static SharedBrep acquire(const TrimmedBrep* body);

    // Gives up this handle's reference without dropping it: the caller now owns it and hands
    // it back through brep_release (or adopt).
    const TrimmedBrep* into_raw() && noexcept { return std::exchange(body_, nullptr); }

    const TrimmedBrep* get() const noexcept { return body_; }
    const TrimmedBrep& operator*() const noexcept { return *body_; }
    const TrimmedBrep* operator->() const noexcept { return body_; }
    explicit operator bool() const noexcept { return body_ != nullptr; }

    // The counts at this moment (for tests and diagnostics); 0 for an empty handle.
    std::uint64_t strong_count() const noexcept;
    std::uint64_t weak_count() const noexcept;

private:
    explicit SharedBrep(const TrimmedBrep* body) noexcept : body_(body) {}
    const TrimmedBrep* body_ = nullptr;
};

// One more strong reference on a body inside its shared allocation (null: nothing).
void brep_acquire(const TrimmedBrep* body);
// Drops one strong reference (null: nothing); the last one frees the body.
void brep_release(const TrimmedBrep* body) noexcept;

}  // namespace quillmont
