// The temporary files SIGINT, SIGTERM, SIGHUP and SIGPIPE remove before the process ends, for
// the POSIX file layer. The handler's side is written to be safe in a signal handler (no lock,
// no allocation, only unlink and the signal calls); it lives in interrupt_removal.cpp alone.
#pragma once

#include <signal.h>

#include <filesystem>

namespace trelvar {

// Installs the handlers once per process. A signal the caller chose to ignore (nohup, a
// background job) stays ignored.
void InstallInterruptHandlers();

// Blocks the interrupting signals in this thread and announces a file being created for as
// long as it lives, so that a file is never created without being registered for removal.
// Once the process is ending, no new file is created: the thread waits for its end.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    sigset_t previous_;
};

// Registers path for removal by the handler. With every slot taken (more files in flight than
// the command line ever makes) the file goes unregistered, which only matters if a signal comes.
void RegisterInterruptRemoval(const std::filesystem::path& path);
// Takes path back once it has been moved or removed.
void ForgetInterruptRemoval(const std::filesystem::path& path);

}  // namespace trelvar
