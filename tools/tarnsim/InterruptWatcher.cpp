/*
 * Forwards SIGINT to a callback run on a watcher thread: the handler only writes one byte to a
 * pipe, and the thread reads it, records the interrupt and calls onInterrupt. The destructor
 * restores the previous handler and ends the thread with a quit byte.
 */
#include "InterruptWatcher.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the signal handler; one watcher at a time.
volatile int g_signalPipe = -1;

constexpr char kInterrupt = 'i';
constexpr char kQuit = 'q';

} // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt)) {
    if (pipe2(m_pipe, O_CLOEXEC) != 0)
        return;
    // The write end is published before the handler is installed, so a signal never arrives with
    // nowhere to write.
    g_signalPipe = m_pipe[1];
    m_thread = std::thread(&InterruptWatcher::Watch, this);
    struct sigaction action = {};
    action.sa_handler = &InterruptWatcher::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_previous);
}

InterruptWatcher::~InterruptWatcher() {
    // Not joinable when pipe2 failed; then no handler was installed either.
    if (!m_thread.joinable())
        return;
    sigaction(SIGINT, &m_previous, nullptr);
    g_signalPipe = -1;
    const char quit = kQuit;
    while (write(m_pipe[1], &quit, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    close(m_pipe[0]);
    close(m_pipe[1]);
}

void InterruptWatcher::OnSignal(int) {
    // write may change errno, which the interrupted code could be reading.
    const int saved = errno;
    const char interrupt = kInterrupt;
    if (g_signalPipe >= 0) {
        // A full pipe needs nothing more: a stop is pending already.
        [[maybe_unused]] const ssize_t written = write(g_signalPipe, &interrupt, 1);
    }
    errno = saved;
}

void InterruptWatcher::Watch() {
    for (;;) {
        char byte = 0;
        const ssize_t got = read(m_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == kQuit)
            return;
        m_interrupted.store(true);
        m_onInterrupt();
    }
}
