#include "platform/platform.h"

namespace vetrasc::platform {

// A mapped view on Windows raises an exception where an error reading the
// file (a network share gone away) would only fail a read: files are read.
std::unique_ptr<FileView> ViewFile(std::FILE*, size_t) { return nullptr; }

}  // namespace vetrasc::platform
