// The floor for a program's start: a C++ program that writes the picture it
// is given (argv[1], the bytes a real program sent up to its first frame) to
// the terminal in one write, then waits for a key as a prompt does. Linked as
// the program is, its time to the first frame and its memory at the wait are
// what the C++ runtime, the loader and the terminal cost before a program
// does anything of its own. Built with FLOOR_READS_TERMINFO it first loads
// the terminal's terminfo entry with libtinfo's setupterm, as the program
// does, so that the two floors tell that part of the program's start apart.
#include <unistd.h>

#include <string>

#ifdef FLOOR_READS_TERMINFO
#include <term.h>
#endif

int main(int argc, char** argv) {
#ifdef FLOOR_READS_TERMINFO
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return 1;
#endif
  // A std::string, so that the runtime is loaded and started as in any C++
  // program that holds text.
  const std::string picture = argc > 1 ? argv[1] : "";
  std::size_t sent = 0;
  while (sent < picture.size()) {
    const ssize_t written = write(STDOUT_FILENO, picture.data() + sent, picture.size() - sent);
    if (written <= 0) return 1;
    sent += static_cast<std::size_t>(written);
  }
  char key;
  return read(STDIN_FILENO, &key, 1) < 0 ? 1 : 0;
}
