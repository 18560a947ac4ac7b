// The libzip functions the application calls, each forwarding to the
// library loaded on first use. The declarations are libzip's own (<zip.h>),
// so a definition that does not match its signature does not compile.
//
// When the library cannot be loaded (a system without libzip4, a damaged
// file), every function fails the way libzip itself reports a failure: no
// archive, no source, -1; the error texts of libzip's error functions say
// why, so each caller's own error path tells the user, and nothing aborts.

#include <dlfcn.h>
#include <zip.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "base/diag.h"

namespace {

struct Library {
  void* handle = nullptr;
  std::string why;  // when it could not be loaded
};

const Library& libzip() {
  static const Library loaded = [] {
    Library l;
    l.handle = ::dlopen(PIVRA_ZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
      const char* why = ::dlerror();
      l.why = fmt::format("zip archives cannot be read or written: {} cannot be loaded ({})", PIVRA_ZIP_SONAME,
                          why ? why : "unknown error");
      pivra::diag::warn(l.why);
    }
    return l;
  }();
  return loaded;
}

// A function of a libzip older than the one built against: the first one
// looked up in vain names itself in the error texts.
std::mutex g_missing_mutex;
std::string g_missing_function;

// The library's function `name`, or null when the library or the function
// is missing.
template <class F>
F real(const char* name) {
  const Library& l = libzip();
  if (l.handle == nullptr) return nullptr;
  void* symbol = ::dlsym(l.handle, name);
  if (symbol == nullptr) {
    const std::lock_guard lock(g_missing_mutex);
    if (g_missing_function.empty()) {
      g_missing_function = fmt::format("zip archives cannot be read or written: {} has no {}", PIVRA_ZIP_SONAME, name);
      pivra::diag::warn(g_missing_function);
    }
  }
  return reinterpret_cast<F>(symbol);
}

const char* missing_reason() {
  const Library& l = libzip();
  if (!l.why.empty()) return l.why.c_str();
  const std::lock_guard lock(g_missing_mutex);
  if (!g_missing_function.empty()) return g_missing_function.c_str();  // set once, never changed
  return "zip archives cannot be read or written";
}

// What a function gives when libzip is not there: libzip's own failure
// value (null, -1), the reason for the functions that describe errors.
struct Fails {
  template <class R>
  static R with() {
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return nullptr;
    else return R(-1);
  }
};

}  // namespace

// One definition per function: its return type, name, parameters, the
// arguments handed on, and what it gives without the library.
#define PIVRA_ZIP_FORWARD_OR(ret, name, params, args, otherwise)          \
  extern "C" ret name params {                                           \
    static const auto forward = real<ret(*) params>(#name);              \
    if (forward == nullptr) otherwise;                                   \
    return forward args;                                                 \
  }
#define PIVRA_ZIP_FORWARD(ret, name, params, args) \
  PIVRA_ZIP_FORWARD_OR(ret, name, params, args, return Fails::with<ret>())
// The error texts: the reason the library is missing.
#define PIVRA_ZIP_FORWARD_TEXT(name, params, args) \
  PIVRA_ZIP_FORWARD_OR(const char*, name, params, args, return missing_reason())

PIVRA_ZIP_FORWARD_OR(zip_t*, zip_open, (const char* path, int flags, int* error), (path, flags, error),
                     { if (error) *error = ZIP_ER_INTERNAL; return nullptr; })
PIVRA_ZIP_FORWARD_OR(zip_t*, zip_open_from_source, (zip_source_t* source, int flags, zip_error_t* error),
                     (source, flags, error), { if (error) error->zip_err = ZIP_ER_INTERNAL; return nullptr; })
PIVRA_ZIP_FORWARD(int, zip_close, (zip_t* archive), (archive))
PIVRA_ZIP_FORWARD(void, zip_discard, (zip_t* archive), (archive))
PIVRA_ZIP_FORWARD_TEXT(zip_strerror, (zip_t* archive), (archive))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_get_num_entries, (zip_t* archive, zip_flags_t flags), (archive, flags))
PIVRA_ZIP_FORWARD(const char*, zip_get_name, (zip_t* archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_name_locate, (zip_t* archive, const char* name, zip_flags_t flags),
                  (archive, name, flags))
PIVRA_ZIP_FORWARD_OR(void, zip_stat_init, (zip_stat_t* stat), (stat), { if (stat) *stat = zip_stat_t{}; return; })
PIVRA_ZIP_FORWARD(int, zip_stat_index, (zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat),
                  (archive, index, flags, stat))
PIVRA_ZIP_FORWARD(zip_file_t*, zip_fopen_index, (zip_t* archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_fread, (zip_file_t* file, void* buffer, zip_uint64_t length),
                  (file, buffer, length))
PIVRA_ZIP_FORWARD(int, zip_fclose, (zip_file_t* file), (file))
PIVRA_ZIP_FORWARD_TEXT(zip_file_strerror, (zip_file_t* file), (file))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_file_add,
                  (zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags),
                  (archive, name, source, flags))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_dir_add, (zip_t* archive, const char* name, zip_flags_t flags),
                  (archive, name, flags))
PIVRA_ZIP_FORWARD(int, zip_set_file_compression,
                  (zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level),
                  (archive, index, method, level))
PIVRA_ZIP_FORWARD(int, zip_file_set_external_attributes,
                  (zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t system, zip_uint32_t attributes),
                  (archive, index, flags, system, attributes))
PIVRA_ZIP_FORWARD(int, zip_file_get_external_attributes,
                  (zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* system,
                   zip_uint32_t* attributes),
                  (archive, index, flags, system, attributes))
PIVRA_ZIP_FORWARD(int, zip_file_set_dostime,
                  (zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date, zip_flags_t flags),
                  (archive, index, time, date, flags))
PIVRA_ZIP_FORWARD(int, zip_file_set_mtime, (zip_t* archive, zip_uint64_t index, time_t mtime, zip_flags_t flags),
                  (archive, index, mtime, flags))
// An error record is plain data: without the library it is filled in here,
// and its text is the reason.
PIVRA_ZIP_FORWARD_OR(void, zip_error_init, (zip_error_t* error), (error), { if (error) *error = zip_error_t{}; return; })
PIVRA_ZIP_FORWARD_OR(void, zip_error_init_with_code, (zip_error_t* error, int code), (error, code),
                     { if (error) { *error = zip_error_t{}; error->zip_err = code; } return; })
PIVRA_ZIP_FORWARD(void, zip_error_fini, (zip_error_t* error), (error))
PIVRA_ZIP_FORWARD_TEXT(zip_error_strerror, (zip_error_t* error), (error))
PIVRA_ZIP_FORWARD(zip_source_t*, zip_source_buffer,
                  (zip_t* archive, const void* data, zip_uint64_t length, int free_when_done),
                  (archive, data, length, free_when_done))
PIVRA_ZIP_FORWARD(zip_source_t*, zip_source_file,
                  (zip_t* archive, const char* path, zip_uint64_t start, zip_int64_t length),
                  (archive, path, start, length))
PIVRA_ZIP_FORWARD_OR(zip_source_t*, zip_source_buffer_create,
                     (const void* data, zip_uint64_t length, int free_when_done, zip_error_t* error),
                     (data, length, free_when_done, error), { if (error) error->zip_err = ZIP_ER_INTERNAL; return nullptr; })
PIVRA_ZIP_FORWARD_OR(zip_source_t*, zip_source_filep_create,
                     (FILE* file, zip_uint64_t start, zip_int64_t length, zip_error_t* error),
                     (file, start, length, error), { if (error) error->zip_err = ZIP_ER_INTERNAL; return nullptr; })
PIVRA_ZIP_FORWARD(void, zip_source_free, (zip_source_t* source), (source))
PIVRA_ZIP_FORWARD(void, zip_source_keep, (zip_source_t* source), (source))
PIVRA_ZIP_FORWARD(int, zip_source_open, (zip_source_t* source), (source))
PIVRA_ZIP_FORWARD(int, zip_source_close, (zip_source_t* source), (source))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_source_read, (zip_source_t* source, void* data, zip_uint64_t length),
                  (source, data, length))
PIVRA_ZIP_FORWARD(int, zip_source_seek, (zip_source_t* source, zip_int64_t offset, int whence),
                  (source, offset, whence))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_source_tell, (zip_source_t* source), (source))
PIVRA_ZIP_FORWARD(zip_error_t*, zip_source_error, (zip_source_t* source), (source))
