// The removal of temporary files on SIGINT, SIGTERM, SIGHUP and SIGPIPE. Everything the handler
// touches is here: the slots it empties, the flags it sets and waits on.
#include "platform/posix/interrupt_removal.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/file_io.h"

namespace trelvar {
namespace {

// The temporary files an interrupting signal removes, one slot each; the command line converts
// up to one log per thread (256), each with an output, a copy of a pipe or a merged document's
// part, and a merged document has a few more waiting, so four slots per thread are plenty. A
// slot's text is written only by the thread that claimed the slot, while its pointer is null;
// whoever takes the pointer back (exchange to null) owns the text again, so the handler never
// reads text that is being rewritten. The handler does not wait for a lock: a creation in
// progress is announced in `creating`, and the handler waits for it to be registered instead
// (the creating thread holds the signals blocked, so it is never the one the handler runs on).
constexpr std::size_t kRemovalSlots = 1024;
struct RemovalSlot {
    std::atomic<const char*> path{nullptr};
    std::string text;
    bool claimed = false;  // under removal_claims
};
RemovalSlot removal_slots[kRemovalSlots];
std::mutex removal_claims;
std::atomic<int> creating{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// SIGPIPE too: a reader of standard output that goes away (`| head`) ends the run as the other
// signals do, its copies of the logs and its parts gone with it; a caller that ignores SIGPIPE
// gets the write's failure reported instead, and the files go as after any failure.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveTemporaryAndEnd(int signal_number) {
    ending.store(true);
    while (creating.load() != 0) {
    }
    for (RemovalSlot& slot : removal_slots) {
        if (const char* path = slot.path.exchange(nullptr))
            ::unlink(path);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // delivered once this handler returns: the usual end and status
}

}  // namespace

void InstallInterruptHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal_number : kInterruptSignals) {
            struct sigaction previous {};
            if (::sigaction(signal_number, nullptr, &previous) == 0 &&
                previous.sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryAndEnd;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal_number, &action, nullptr);
        }
    });
}

InterruptsHeld::InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : kInterruptSignals)
        sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    creating.fetch_add(1);
    if (ending.load()) {
        creating.fetch_sub(1);
        for (;;)
            ::pause();
    }
}

InterruptsHeld::~InterruptsHeld() {
    creating.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void RegisterInterruptRemoval(const std::filesystem::path& path) {
    const std::lock_guard lock(removal_claims);
    for (RemovalSlot& slot : removal_slots) {
        if (slot.claimed)
            continue;
        slot.claimed = true;
        slot.text = path.native();
        slot.path.store(slot.text.c_str());
        return;
    }
}

void ForgetInterruptRemoval(const std::filesystem::path& path) {
    const std::lock_guard lock(removal_claims);
    for (RemovalSlot& slot : removal_slots) {
        const char* registered = slot.path.load();
        if (registered == nullptr || path.native() != registered)
            continue;
        // Null here means the handler took it: the process is ending, the slot stays claimed.
        if (slot.path.exchange(nullptr) != nullptr)
            slot.claimed = false;
        return;
    }
}

void WaitIfInterrupted() {
    // The handler sets ending before it removes anything, so a failure it caused is seen here.
    if (!ending.load())
        return;
    for (;;)
        ::pause();  // the signal the handler raised ends the process
}

}  // namespace trelvar
