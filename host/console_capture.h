// Catches what a module writes to file descriptor 1 during one entry. The
// bytes go to an anonymous in-memory file rather than a pipe, so an entry
// that writes a lot can never block on a full pipe.
#pragma once

#include <string>

namespace kx::detail {

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture &) = delete;
  ConsoleCapture &operator=(const ConsoleCapture &) = delete;

  // Points fd 1 at the capture file (after flushing the host's own output).
  // False when that cannot be done; output then goes to fd 1 as usual.
  bool Begin();
  // Puts fd 1 back and returns what was written since Begin().
  std::string End();

  // Keeps fd 1 at the capture file from now until Release(): Begin() then
  // does nothing and End() takes what was written since the last End(),
  // leaving fd 1 where it is. False when fd 1 cannot be moved.
  bool Hold();
  void Release();
  bool Held() const { return held_; }

 private:
  std::string Take();  // the bytes written so far, and the file emptied
  bool Open();         // the capture file made when first needed
  bool Empty();        // the file emptied: what is written next is all it holds

  int file_ = -1;                   // the capture file
  unsigned char *view_ = nullptr;   // its first bytes mapped, when that could be done
  bool tried_ = false;              // Open() has been called
  int saved_ = -1;  // the real fd 1 while capturing
  bool held_ = false;
};

}  // namespace kx::detail
