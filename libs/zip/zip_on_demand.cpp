// The libzip functions the application calls, each forwarding to the
// library loaded on first use. The declarations are libzip's own (<zip.h>),
// so a definition that does not match its signature does not compile.

#include <dlfcn.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/diag.h"

namespace {

void* libzip() {
  static void* const handle = [] {
    void* h = ::dlopen(PIVRA_ZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      // The package manager installs it with the application; without it the
      // application could not have started before it was loaded on demand.
      const char* why = ::dlerror();
      pivra::diag::warn(fmt::format("zip: {} cannot be loaded: {}", PIVRA_ZIP_SONAME, why ? why : "unknown error"));
      std::abort();
    }
    return h;
  }();
  return handle;
}

template <class F>
F real(const char* name) {
  void* symbol = ::dlsym(libzip(), name);
  if (symbol == nullptr) {
    pivra::diag::warn(fmt::format("zip: {} has no {}", PIVRA_ZIP_SONAME, name));
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

}  // namespace

// One definition per function: its return type, name, parameters and the
// arguments handed on.
#define PIVRA_ZIP_FORWARD(ret, name, params, args)                          \
  extern "C" ret name params {                                             \
    static const auto forward = real<ret(*) params>(#name);                \
    return forward args;                                                   \
  }

PIVRA_ZIP_FORWARD(zip_t*, zip_open, (const char* path, int flags, int* error), (path, flags, error))
PIVRA_ZIP_FORWARD(zip_t*, zip_open_from_source, (zip_source_t* source, int flags, zip_error_t* error),
                  (source, flags, error))
PIVRA_ZIP_FORWARD(int, zip_close, (zip_t* archive), (archive))
PIVRA_ZIP_FORWARD(void, zip_discard, (zip_t* archive), (archive))
PIVRA_ZIP_FORWARD(const char*, zip_strerror, (zip_t* archive), (archive))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_get_num_entries, (zip_t* archive, zip_flags_t flags), (archive, flags))
PIVRA_ZIP_FORWARD(const char*, zip_get_name, (zip_t* archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_name_locate, (zip_t* archive, const char* name, zip_flags_t flags),
                  (archive, name, flags))
PIVRA_ZIP_FORWARD(void, zip_stat_init, (zip_stat_t* stat), (stat))
PIVRA_ZIP_FORWARD(int, zip_stat_index, (zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat),
                  (archive, index, flags, stat))
PIVRA_ZIP_FORWARD(zip_file_t*, zip_fopen_index, (zip_t* archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags))
PIVRA_ZIP_FORWARD(zip_int64_t, zip_fread, (zip_file_t* file, void* buffer, zip_uint64_t length),
                  (file, buffer, length))
PIVRA_ZIP_FORWARD(int, zip_fclose, (zip_file_t* file), (file))
PIVRA_ZIP_FORWARD(const char*, zip_file_strerror, (zip_file_t* file), (file))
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
PIVRA_ZIP_FORWARD(void, zip_error_init, (zip_error_t* error), (error))
PIVRA_ZIP_FORWARD(void, zip_error_init_with_code, (zip_error_t* error, int code), (error, code))
PIVRA_ZIP_FORWARD(void, zip_error_fini, (zip_error_t* error), (error))
PIVRA_ZIP_FORWARD(const char*, zip_error_strerror, (zip_error_t* error), (error))
PIVRA_ZIP_FORWARD(zip_source_t*, zip_source_buffer,
                  (zip_t* archive, const void* data, zip_uint64_t length, int free_when_done),
                  (archive, data, length, free_when_done))
PIVRA_ZIP_FORWARD(zip_source_t*, zip_source_file,
                  (zip_t* archive, const char* path, zip_uint64_t start, zip_int64_t length),
                  (archive, path, start, length))
PIVRA_ZIP_FORWARD(zip_source_t*, zip_source_buffer_create,
                  (const void* data, zip_uint64_t length, int free_when_done, zip_error_t* error),
                  (data, length, free_when_done, error))
PIVRA_ZIP_FORWARD(zip_source_t*, zip_source_filep_create,
                  (FILE* file, zip_uint64_t start, zip_int64_t length, zip_error_t* error), (file, start, length, error))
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
