#pragma once
// A std::unique_ptr deleter that hands the pointer to a C library's own
// release function: std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>.

namespace pivra::base {

template <auto release>
struct ReleaseWith {
  template <class T>
  void operator()(T* p) const { release(p); }
};

}  // namespace pivra::base
