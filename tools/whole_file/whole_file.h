// Writing a file whole or not at all. Encoders such as stb's write through
// a callback that cannot report a failure, and their own file writers drop
// the results of the writes and of the close; this one checks every write
// and the close, and keeps the first failure.
#pragma once

#include <string>

// Where an encoder's bytes go: stb_image_write's stbi_write_func.
typedef void WholeFileSink(void* context, void* data, int size);

// Writes what `fill` gives it (calling `sink(context, data, size)` as often
// as it likes) to `path` + ".partial", renamed to `path` only once every
// byte has reached the file and it has been closed: a full disk or a size
// limit leaves no truncated file, and an older file of the name stays as it
// was. A path, or partial path, that exists and is not a regular file (a
// folder, a pipe, a device) is refused rather than written through. `fill`
// returns false when the encoder itself failed, said as `fillFailure`.
// False with a reason when the file was not written whole.
template <typename Fill>
bool WriteWholeFile(const std::string& path, const Fill& fill, const char* fillFailure,
                    std::string* reason);

// The untemplated part, with `fill` as a function and its context.
bool WriteWholeFileWith(const std::string& path,
                        bool (*fill)(WholeFileSink* sink, void* sinkContext, void* fillContext),
                        void* fillContext, const char* fillFailure, std::string* reason);

template <typename Fill>
bool WriteWholeFile(const std::string& path, const Fill& fill, const char* fillFailure,
                    std::string* reason) {
  return WriteWholeFileWith(
      path,
      [](WholeFileSink* sink, void* sinkContext, void* fillContext) {
        return (*static_cast<const Fill*>(fillContext))(sink, sinkContext);
      },
      const_cast<Fill*>(&fill), fillFailure, reason);
}
