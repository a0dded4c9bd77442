#pragma once

#include <list>
#include <mutex>

// An ordered list of host registrations, safe to change from any thread and
// from inside its own notification walk: a callback can remove its own or any
// other registration, or add one, without invalidating the walk. Removals
// made during a walk take effect (the node is skipped) at once and are purged
// when the last walk ends.
//
// A walk holds the list's lock only while it steps along the list, never
// while it calls a node: a callback may wait for another thread that itself
// changes or notifies this list.
template <typename Node> class CallbackList {
public:
    void Append(const Node& node) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(Entry{node, false});
    }

    // Removes the first live node for which matches(node) is true.
    template <typename Pred> void RemoveFirst(Pred matches) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->removed || !matches(it->node))
                continue;
            if (m_walkDepth > 0) {
                it->removed = true;
                m_purgePending = true;
            } else {
                m_entries.erase(it);
            }
            return;
        }
    }

    // Entries are only marked, never unlinked, while a walk is in progress,
    // so the walk's position stays valid while the lock is released.
    template <typename Fn> void ForEach(Fn call) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_walkDepth;
        try {
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->removed)
                    continue;
                const Node node = it->node;
                lock.unlock();
                call(node);
                lock.lock();
            }
        } catch (...) {
            if (!lock.owns_lock())
                lock.lock();
            EndWalk();
            throw;
        }
        EndWalk();
    }

private:
    struct Entry {
        Node node;
        bool removed;
    };

    // Called with the lock held.
    void EndWalk() {
        if (--m_walkDepth == 0 && m_purgePending) {
            m_entries.remove_if([](const Entry& e) { return e.removed; });
            m_purgePending = false;
        }
    }

    std::mutex m_mutex;
    std::list<Entry> m_entries;
    int m_walkDepth = 0;
    bool m_purgePending = false;
};
