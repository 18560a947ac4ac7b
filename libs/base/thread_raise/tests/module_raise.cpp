// A module with its own copy of the thread-raise library, loaded by the
// library's test as the application loads the media module.
#include "base/native_module.h"
#include "base/thread_raise/tests/module_raise.h"
#include "base/thread_raise/thread_raise.h"

namespace {

constexpr pivra::base::testing::ModuleRaise kTable{&pivra::base::raise_thread, &pivra::base::last_raise};

}  // namespace

PIVRA_MODULE_ENTRY void pivra_thread_raise_test_module_attach_v1(const pivra::native::Host* host) {
  pivra::native::forward_log_to_host(host);
}

PIVRA_MODULE_ENTRY const void* pivra_thread_raise_test_module_v1() { return &kTable; }
