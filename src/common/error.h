// Error: an exception raised by a platform component (a file stream, the table
// engine, a table connection). It ends the running user action unless the
// caller catches it; the action dispatcher then shows its message in the error
// box.
#pragma once

#include <stdexcept>
#include <string>

namespace pamiro {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The file stream's failure to open a file: "Cannot open file <path>".
class FileOpenError : public Error {
 public:
  explicit FileOpenError(const std::string& path)
      : Error("Cannot open file " + path) {}
};

}  // namespace pamiro
