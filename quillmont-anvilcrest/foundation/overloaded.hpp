#pragma once
// The visitor of lambdas that every std::visit over a kernel variant uses.

namespace quillmont::anvilcrest {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace quillmont::anvilcrest
