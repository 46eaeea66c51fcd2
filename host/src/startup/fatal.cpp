/*
 * Prints one line with the caller's position, its path cut to begin at "host/src/", and ends the
 * process.
 */
#include <cstdio>
#include <cstdlib>

#include "startup/startup.hpp"

namespace velm::startup {

void fatal(std::string_view text, std::source_location where) {
  std::string_view file = where.file_name();
  if (auto at = file.rfind("host/src/"); at != std::string_view::npos) file.remove_prefix(at);
  std::fprintf(stderr, "velm: start-up failed at %.*s:%u: %.*s\n", static_cast<int>(file.size()), file.data(),
               static_cast<unsigned>(where.line()), static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  // Runs no destructors or exit handlers, hence the explicit flush before it.
  std::_Exit(101);
}

}  // namespace velm::startup
